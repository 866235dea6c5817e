// `diff`: two projects compared record by record.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "project/format/loader.h"

namespace vesmarel::cli {

// One field that differs, or a block of carried bytes that differs.
struct Difference {
    std::optional<std::int32_t> room;
    std::string roomName;  // Windows-1252, of the first project's room (or the second's)
    std::optional<std::size_t> staticIndex;
    std::optional<std::size_t> object;
    std::string field;
    nlohmann::ordered_json oldValue, newValue;  // for a block: its sizes in bytes
    std::string oldText, newText;
    std::optional<std::uint64_t> bytesDiffering;  // set for a block of carried bytes
};

// Every difference between `a` and `b`, in file order: the rooms with their
// fields, statics and objects, then what follows the rooms.
std::vector<Difference> diffProjects(const LoadedProject& a, const LoadedProject& b);

// "room 0 'Hall' static 1 colour: 0x4210 (16, 16, 16) -> 0x2D6B (11, 19, 11)".
std::string differenceLine(const Difference& d);

nlohmann::ordered_json differenceJson(const Difference& d);

}  // namespace vesmarel::cli
