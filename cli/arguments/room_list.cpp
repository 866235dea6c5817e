/*
 * Turns the text of --rooms and render's --room into index ranges and room names, then resolves
 * them against a project. parseRoomList and parseOneRoom only parse: ranges are checked for shape
 * and order but not against a project, and names are kept as given. selectRooms then looks each
 * name up among the rooms in use, checks every range against the project's room count, and merges
 * everything into one ascending list without duplicates. roomListItem is the inverse of the
 * parser's escaping, used to tell the user how to write a name that reads as an index. Errors come
 * back as Failure messages that quote the offending item and, for names, suggest near ones.
 */
#include "cli/arguments/room_list.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "cli/arguments/suggestions.h"
#include "cli/text/program_name.h"
#include "cli/text/text.h"
#include "project/files/file_io.h"

namespace vesmarel::cli {

namespace {

// The ceiling keeps each accepted index representable as std::int32_t, the type selectRooms casts
// it to.
constexpr std::uint64_t kLargestRoomIndex = std::numeric_limits<std::int32_t>::max() - 1;

// Drops only plain spaces, not tabs; all spaces gives an empty view, so " 5 " becomes "5" and "
// " becomes "".
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// `item` is the whole list item, quoted in the message, while `text` may be just one side of a
// dash. Digits alone pass the first test, so from_chars fails only by overflowing, which lands in
// the "too large" branch with the digits whose value exceeded kLargestRoomIndex.
Expected<std::uint64_t> parseIndex(std::string_view text, std::string_view item) {
    const std::string_view digits = trimmed(text);
    const bool allDigits =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!allDigits) return Failure{quotedName(item) + " is not a room index or a range like 5-9"};
    std::uint64_t value = 0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (status != std::errc{} || value > kLargestRoomIndex)
        return Failure{"room " + std::string(digits) + " is too large to be a room index"};
    return value;
}

// Splits at the first dash only: " 5 - 9 " gives {5, 9}, "5-" fails on its empty right side, and
// "5-6-7" fails because "6-7" is not all digits.
Expected<RoomRange> parseItem(std::string_view item) {
    const auto dash = item.find('-');
    if (dash == std::string_view::npos) {
        const Expected<std::uint64_t> index = parseIndex(item, item);
        if (!index) return index.failure();
        return RoomRange{*index, *index};
    }
    const Expected<std::uint64_t> first = parseIndex(item.substr(0, dash), item);
    if (!first) return first.failure();
    const Expected<std::uint64_t> last = parseIndex(item.substr(dash + 1), item);
    if (!last) return last.failure();
    if (*last < *first) return Failure{"range " + quotedName(item) + " runs backwards"};
    return RoomRange{*first, *last};
}

// True for an empty string as well; callers reject empty items before asking.
bool isIndexItem(std::string_view item) { return item.find_first_not_of("0123456789- ") == std::string_view::npos; }

// An item of a list with its backslashes taken away.
struct ListItem {
    std::string value;
    bool escaped = false;  // some character of it came after a backslash
};

// Splits `text` at the commas that no backslash takes, each item without the
// bare spaces around it.
Expected<std::vector<ListItem>> splitItems(std::string_view text) {
    std::vector<ListItem> items;
    ListItem item;
    // Raised by every non-space and every escaped character, so the resize at each comma cuts only
    // trailing bare spaces and keeps an escaped one.
    std::size_t kept = 0;  // the value up to its last character that is not a bare space
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            item.value.resize(kept);
            items.push_back(std::move(item));
            item = {};
            kept = 0;
        } else if (text[i] == '\\') {
            if (i + 1 == text.size())
                return Failure{quotedName(text) + " ends in a lone backslash; a backslash in a name is written '\\\\'"};
            item.value += text[++i];
            item.escaped = true;
            kept = item.value.size();
        } else if (text[i] != ' ' || !item.value.empty()) {
            item.value += text[i];
            if (text[i] != ' ') kept = item.value.size();
        }
    }
    return items;
}

// How a room whose name looks like an index or range is chosen by name.
std::string nameHint(std::string_view item) {
    return "; a room of that name is written " + quotedName(roomListItem(item));
}

std::string nameOf(const Project& project, std::int32_t room) {
    return printableText(project.rooms[static_cast<std::size_t>(room)].nameText());
}

// The rooms chosen in a message: about ten of them, and how to see the rest.
std::string someRooms(const Project& project, const std::vector<std::int32_t>& rooms, const std::string& path) {
    constexpr std::size_t kShown = 10;
    // Twelve rooms are all listed; thirteen show ten and "3 more".
    const std::size_t shown = rooms.size() <= kShown + 2 ? rooms.size() : kShown;  // never "and 1 more"
    std::string text;
    for (std::size_t k = 0; k < shown; ++k) {
        text += (k == 0 ? "" : ", ") + std::to_string(rooms[k]) + " '" + nameOf(project, rooms[k]) + "'";
    }
    if (shown < rooms.size()) {
        text += " and " + digitGroups(rooms.size() - shown) + " more; see " +
                quotedName(std::string(kProgramName) + " list " + systemTextToUtf8(path));
    }
    return text;
}

// The rooms in use whose name, as `list` shows it, is `name`.
std::vector<std::int32_t> roomsNamed(const Project& project, const std::string& name) {
    std::vector<std::int32_t> rooms;
    // Only rooms in use are matched, and by their printable form, the same text `list` shows.
    for (const std::int32_t i : defaultRoomSelection(project)) {
        if (nameOf(project, i) == name) rooms.push_back(i);
    }
    return rooms;
}

// "did you mean 'Gallery'?" for a name that no room has, or else some of the
// rooms there are.
std::string unknownRoomName(const Project& project, const std::string& name, const std::string& path) {
    const std::vector<std::int32_t> all = defaultRoomSelection(project);
    if (all.empty()) return "no room is named " + quotedName(name) + "; the project has no rooms in use";
    std::vector<std::string> names;
    // Duplicate names are collapsed so the same name is not suggested twice.
    for (const std::int32_t i : all) {
        std::string n = nameOf(project, i);
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
    }
    const std::vector<std::string> near = nearestWords(name, names);
    if (near.empty())
        return "no room is named " + quotedName(name) + "; the rooms are " + someRooms(project, all, path);
    std::string text = "no room is named " + quotedName(name) + "; " + didYouMean(near);
    const bool comma =
        std::any_of(near.begin(), near.end(), [](const std::string& n) { return n.find(',') != std::string::npos; });
    // A suggested name with a comma would split if typed as it stands, so the escape is spelled
    // out.
    if (comma) text += " (a comma inside a name is written '\\,')";
    return text;
}

// Exactly one match gives its index; none gives suggestions or a sample of rooms; several are
// listed so the user can pick an index.
Expected<std::int32_t> findRoomByName(const Project& project, const std::string& name, const std::string& path) {
    const std::vector<std::int32_t> matches = roomsNamed(project, name);
    if (matches.size() == 1) return matches[0];
    if (matches.empty()) return Failure{unknownRoomName(project, name, path)};
    return Failure{quotedName(name) + " names several rooms: " + someRooms(project, matches, path) +
                   "; give the index instead"};
}

}  // namespace

Expected<RoomList> parseRoomList(std::string_view text) {
    // Checked before splitting so a blank argument gets this message rather than the one for an
    // empty item.
    if (trimmed(text).empty()) return Failure{"the room list is empty"};
    const Expected<std::vector<ListItem>> items = splitItems(text);
    if (!items) return items.failure();
    RoomList list;
    for (const ListItem& item : *items) {
        if (item.value.empty() && !item.escaped) return Failure{"empty item in room list " + quotedName(text)};
        // Any escaped character makes the item a name, so "\12" names a room called 12.
        if (item.escaped || !isIndexItem(item.value)) {
            list.names.push_back(item.value);
            continue;
        }
        const Expected<RoomRange> range = parseItem(item.value);
        if (!range) {
            // A hint is added only when the item holds a dash: "1999-00" fails as a backwards
            // range and suggests writing 1999\-00, while an overlong run of digits gets no hint.
            const bool nameLike = item.value.find_first_not_of("0123456789 ") != std::string::npos;
            return Failure{range.message() + (nameLike ? nameHint(item.value) : "")};
        }
        list.ranges.push_back(*range);
    }
    return list;
}

std::string roomListItem(std::string_view name) {
    std::string item;
    // A name that would read as an index or range gets one character taken
    // as it is: its first dash, or else its first character.
    std::size_t literal = std::string_view::npos;
    // Escaping one character is enough to make the item a name: "12" becomes "\12", "5-9" becomes
    // "5\-9".
    if (isIndexItem(name)) literal = name.find('-') != std::string_view::npos ? name.find('-') : 0;
    const std::size_t first = name.find_first_not_of(' ');
    const std::size_t last = name.find_last_not_of(' ');
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool bareSpace = c == ' ' && (first == std::string_view::npos || i < first || i > last);
        if (c == '\\' || c == ',' || bareSpace || i == literal) item += '\\';
        item += c;
    }
    return item;
}

// Names are resolved first, so an unknown name fails before any out-of-range index is reported.
Expected<std::vector<std::int32_t>> selectRooms(const RoomList& list, const Project& project, const std::string& path) {
    const std::int32_t roomCount = project.roomCount;
    // A negative room count counts as zero, so then every range fails the bounds check.
    const std::uint64_t count = roomCount > 0 ? static_cast<std::uint64_t>(roomCount) : 0;
    std::vector<RoomRange> ranges = list.ranges;
    for (const std::string& name : list.names) {
        const Expected<std::int32_t> room = findRoomByName(project, name, path);
        if (!room) return room.failure();
        ranges.push_back({static_cast<std::uint64_t>(*room), static_cast<std::uint64_t>(*room)});
    }
    for (const RoomRange& r : ranges) {
        // Reports the first index that does not exist: with 10 rooms, "8-12" names room 10 and
        // "15-20" names room 15. The check also keeps the bitmap writes below in bounds.
        if (r.last >= count) return Failure{noSuchRoom(std::to_string(std::max(r.first, count)), roomCount)};
    }
    // One flag per room merges overlapping ranges and names and yields them in ascending order.
    std::vector<bool> chosen(count, false);
    for (const RoomRange& r : ranges) {
        for (std::uint64_t i = r.first; i <= r.last; ++i) chosen[i] = true;
    }
    std::vector<std::int32_t> rooms;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (chosen[i]) rooms.push_back(static_cast<std::int32_t>(i));
    }
    return rooms;
}

Expected<RoomList> parseOneRoom(std::string_view text) {
    // Only the raw empty string fails; "  " is taken as a name.
    if (text.empty()) return Failure{"the room is empty: give an index or a name"};
    RoomList list;
    const std::string_view digits = trimmed(text);
    // Digits with spaces around them are an index (" 3 " is room 3); anything else is kept
    // untrimmed as a name, since room names may hold commas, dashes and spaces.
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
        const Expected<RoomRange> range = parseItem(digits);
        if (!range) return range.failure();
        list.ranges.push_back(*range);
    } else {
        list.names.emplace_back(text);
    }
    return list;
}

std::string noSuchRoom(const std::string& room, std::int32_t roomCount) {
    return "room " + room + " does not exist: " +
           (roomCount <= 0 ? std::string("the project has no rooms")
                           : "the project has rooms 0 to " + std::to_string(roomCount - 1));
}

// Slots whose isEmptySlot is true are left out; indices stay in ascending order.
std::vector<std::int32_t> defaultRoomSelection(const Project& project) {
    std::vector<std::int32_t> rooms;
    for (std::int32_t i = 0; i < project.roomCount; ++i) {
        if (!project.rooms[static_cast<std::size_t>(i)].isEmptySlot()) rooms.push_back(i);
    }
    return rooms;
}

}  // namespace vesmarel::cli
