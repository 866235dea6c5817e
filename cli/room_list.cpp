/*
 * Parses room lists such as "3, 5-9, Hall" and turns them into room indices. parseRoomList splits
 * the text at commas: an item of digits, dashes and spaces becomes a range, any other item a name.
 * selectRooms then resolves each name to the one room in use that bears it. It checks every range
 * against the project's room count and returns the chosen indices ascending, each once. Every
 * failure sets a whole message in error and returns false.
 */
#include "cli/room_list.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "cli/text.h"
#include "project/file_io.h"

namespace vesmarel::cli {

namespace {

// 2147483646, one below the largest int32_t.
constexpr std::uint64_t kLargestRoomIndex = std::numeric_limits<std::int32_t>::max() - 1;

std::string_view trimmed(std::string_view text) {
    // Only spaces are trimmed; tabs stay and make an item fail the digit check. Example: "  5 "
    // gives "5".
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool parseIndex(std::string_view text, std::string_view item, std::uint64_t& value, std::string& error) {
    const std::string_view digits = trimmed(text);
    const bool allDigits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!allDigits) {
        error = quotedName(item) + " is not a room index or a range like 5-9";
        return false;
    }
    // Every character is already a digit, so only a value beyond 64 bits fails here, with
    // result_out_of_range; values past the limit fail too.
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (status != std::errc{} || value > kLargestRoomIndex) {
        error = "room " + std::string(digits) + " is too large to be a room index";
        return false;
    }
    return true;
}

bool parseItem(std::string_view item, RoomRange& range, std::string& error) {
    // Splits at the first dash. "-3" leaves an empty first part and "5-9-2" a second part "9-2";
    // both fail the digit check.
    const auto dash = item.find('-');
    if (dash == std::string_view::npos) {
        if (!parseIndex(item, item, range.first, error)) return false;
        range.last = range.first;
        return true;
    }
    if (!parseIndex(item.substr(0, dash), item, range.first, error)) return false;
    if (!parseIndex(item.substr(dash + 1), item, range.last, error)) return false;
    // "9-5" is rejected; "5-5" is a range of one room.
    if (range.last < range.first) {
        error = "range " + quotedName(item) + " runs backwards";
        return false;
    }
    return true;
}

// An item of only digits, dashes and spaces is taken as an index, so a room named "12" cannot be
// chosen by its name.
bool isIndexItem(std::string_view item) { return item.find_first_not_of("0123456789- ") == std::string_view::npos; }

std::string quotedRoomNames(const Project& project, const std::vector<std::int32_t>& rooms) {
    std::string text;
    for (const std::int32_t i : rooms) {
        text += (text.empty() ? "" : ", ") + std::to_string(i) + " '" +
                printableText(project.rooms[static_cast<std::size_t>(i)].nameText()) + "'";
    }
    return text;
}

// The rooms in use whose name, as `list` shows it, is `name`.
std::vector<std::int32_t> roomsNamed(const Project& project, const std::string& name) {
    std::vector<std::int32_t> rooms;
    // Only rooms in use are searched, so an empty slot never matches a name.
    for (const std::int32_t i : defaultRoomSelection(project)) {
        if (printableText(project.rooms[static_cast<std::size_t>(i)].nameText()) == name) rooms.push_back(i);
    }
    return rooms;
}

bool findRoomByName(const Project& project, const std::string& name, std::int32_t& room, std::string& error) {
    const std::vector<std::int32_t> matches = roomsNamed(project, name);
    // Exactly one match resolves; none lists every room in use, and several lists the matches and
    // asks for the index.
    if (matches.size() == 1) {
        room = matches[0];
        return true;
    }
    if (matches.empty()) {
        const std::vector<std::int32_t> all = defaultRoomSelection(project);
        error = "no room is named " + quotedName(name) + "; " +
                (all.empty() ? std::string("the project has no rooms in use")
                             : "the rooms are " + quotedRoomNames(project, all));
    } else {
        error = quotedName(name) + " names several rooms: " + quotedRoomNames(project, matches) +
                "; give the index instead";
    }
    return false;
}

}  // namespace

bool parseRoomList(std::string_view text, RoomList& list, std::string& error) {
    list = {};
    // A list of only spaces is reported as empty, before any item is examined.
    if (trimmed(text).empty()) {
        error = "the room list is empty";
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // With no comma left, comma is npos and the substring runs to the end. "1,,2" and a
        // trailing "1," both give an empty item.
        const std::string_view item = trimmed(text.substr(start, comma - start));
        if (item.empty()) {
            error = "empty item in room list " + quotedName(text);
            return false;
        }
        if (isIndexItem(item)) {
            RoomRange range;
            if (!parseItem(item, range, error)) return false;
            list.ranges.push_back(range);
        } else {
            list.names.emplace_back(item);
        }
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

bool selectRooms(const RoomList& list, const Project& project, std::vector<std::int32_t>& rooms, std::string& error) {
    rooms.clear();
    const std::int32_t roomCount = project.roomCount;
    // A negative room count counts as no rooms, so every range then fails the bounds check.
    const std::uint64_t count = roomCount > 0 ? static_cast<std::uint64_t>(roomCount) : 0;
    std::vector<RoomRange> ranges = list.ranges;
    for (const std::string& name : list.names) {
        std::int32_t room = 0;
        if (!findRoomByName(project, name, room, error)) return false;
        ranges.push_back({static_cast<std::uint64_t>(room), static_cast<std::uint64_t>(room)});
    }
    for (const RoomRange& r : ranges) {
        // All ranges are checked before any is marked. Example: with 10 rooms, range 8-12 reports
        // room 10, the first that does not exist.
        if (r.last >= count) {
            error = noSuchRoom(std::to_string(std::max(r.first, count)), roomCount);
            return false;
        }
    }
    // Marking indices and reading them back in order sorts and deduplicates them: "5-7, 6, 2"
    // gives 2, 5, 6, 7.
    std::vector<bool> chosen(count, false);
    for (const RoomRange& r : ranges) {
        for (std::uint64_t i = r.first; i <= r.last; ++i) chosen[i] = true;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        if (chosen[i]) rooms.push_back(static_cast<std::int32_t>(i));
    }
    return true;
}

bool parseOneRoom(std::string_view text, RoomList& list, std::string& error) {
    if (!parseRoomList(text, list, error)) return false;
    // One item that is a single index or a name; "4-4" counts as one room, "4-5" does not.
    const bool one = list.ranges.size() + list.names.size() == 1 &&
                     (list.ranges.empty() || list.ranges[0].first == list.ranges[0].last);
    if (!one) error = quotedName(std::string(text)) + " names more than one room; give one index or name";
    return one;
}

std::string noSuchRoom(const std::string& room, std::int32_t roomCount) {
    // Example: a room count of 5 reads "the project has rooms 0 to 4".
    return "room " + room + " does not exist: " +
           (roomCount <= 0 ? std::string("the project has no rooms")
                           : "the project has rooms 0 to " + std::to_string(roomCount - 1));
}

std::vector<std::int32_t> defaultRoomSelection(const Project& project) {
    std::vector<std::int32_t> rooms;
    // Indexes project.rooms from 0 to roomCount - 1, so rooms must hold at least roomCount
    // entries.
    for (std::int32_t i = 0; i < project.roomCount; ++i) {
        if (!project.rooms[static_cast<std::size_t>(i)].isEmptySlot()) rooms.push_back(i);
    }
    return rooms;
}

}  // namespace vesmarel::cli
