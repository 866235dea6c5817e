// Which rooms `light` processes: the --rooms list, or the dialog's default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "project/project_format.h"

namespace vesmarel::cli {

// One item of a room list: a single index (first == last) or a range.
struct RoomRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    friend bool operator==(const RoomRange&, const RoomRange&) = default;
};

// Parses a list such as "0,2,5-9": comma-separated indices and inclusive
// ranges, spaces allowed around items and dashes. Returns false and sets
// `error` for an empty list or item, anything but decimal digits, a number
// too large to be a room index, or a range that runs backwards.
bool parseRoomList(std::string_view text, std::vector<RoomRange>& ranges, std::string& error);

// The rooms that `ranges` names, ascending and without duplicates. Returns
// false and sets `error` when an index lies outside 0..roomCount-1.
bool selectRooms(const std::vector<RoomRange>& ranges, std::int32_t roomCount, std::vector<std::int32_t>& rooms,
                 std::string& error);

// "room 12 does not exist: the project has rooms 0 to 9".
std::string noSuchRoom(const std::string& room, std::int32_t roomCount);

// What the dialog preselects: every slot whose emptyMark is not 1.
std::vector<std::int32_t> defaultRoomSelection(const Project& project);

}  // namespace vesmarel::cli
