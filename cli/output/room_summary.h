// What `list` and `check` report about room slots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project/format/project_format.h"

namespace vesmarel::cli {

struct RoomSummary {
    std::int32_t index = 0;
    bool inUse = false;
    std::string name;  // Windows-1252 bytes up to the first NUL; empty for an empty slot
    bool outside = false;
    std::uint32_t statics = 0;  // records stored; a count of zero or below stores none
    std::uint32_t objects = 0;
    std::uint32_t radialLights = 0;
    std::uint32_t coneLights = 0;
    std::uint32_t uniformLights = 0;
};

RoomSummary summarizeRoom(const Room& room, std::int32_t index);
std::vector<RoomSummary> summarizeRooms(const Project& project);

}  // namespace vesmarel::cli
