// Which rooms `light` processes: the --rooms list, or the dialog's default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "project/files/expected.h"
#include "project/format/project_format.h"

namespace vesmarel::cli {

// One item of a room list: a single index (first == last) or a range.
struct RoomRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    friend bool operator==(const RoomRange&, const RoomRange&) = default;
};

// A room list: indices and ranges, and room names (UTF-8).
struct RoomList {
    std::vector<RoomRange> ranges;
    std::vector<std::string> names;
};

// Parses a list such as "0,2,5-9" or "Gallery, 3": comma-separated items,
// spaces allowed around items and dashes. A backslash takes the character
// after it as it is, so that "Hall\, East" and "1999\-00" are names. An item
// made only of digits, dashes and spaces, none of them after a backslash, is
// an index or an inclusive range; any other item is a room name. Returns
// false and sets `error` for an empty list or item, a malformed index or
// range, a number too large to be a room index, a range that runs backwards,
// or a backslash that ends the list.
Expected<RoomList> parseRoomList(std::string_view text);

// `name` written as one item of a room list that parseRoomList reads back as
// exactly that name, whatever it holds: "Hall\, East", "\12". Not empty.
std::string roomListItem(std::string_view name);

// The rooms that `list` names in `project`, ascending and without duplicates.
// A name matches a room in use whose name, decoded as `list` shows it, is
// exactly the same. Fails when an index lies outside the project, or a name
// matches no room (with the nearest names, ignoring case, or else some of
// the rooms and how to list them all from `path`) or several.
Expected<std::vector<std::int32_t>> selectRooms(const RoomList& list, const Project& project, const std::string& path);

// Parses render's --room, which names one room: digits alone are an index,
// anything else is a room's exact name, commas, dashes and spaces included.
// Fails when it is empty.
Expected<RoomList> parseOneRoom(std::string_view text);

// "room 12 does not exist: the project has rooms 0 to 9".
std::string noSuchRoom(const std::string& room, std::int32_t roomCount);

// What the dialog preselects: every slot whose emptyMark is not 1.
std::vector<std::int32_t> defaultRoomSelection(const Project& project);

}  // namespace vesmarel::cli
