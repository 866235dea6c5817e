// The --rooms list and the default room set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/arguments/room_list.h"
#include "tests/support/named_cases.h"

namespace vesmarel::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using vesmarel::testing::caseName;
using vesmarel::testing::PrintTo;

struct RoomListCase {
    const char* name;
    const char* text;
    std::int32_t roomCount;
    std::vector<std::int32_t> rooms;  // expected when `error` is empty
    const char* error = "";           // part of the expected message
};

class RoomListTest : public ::testing::TestWithParam<RoomListCase> {};

// Rooms named "r0", "r1", ... for the indices below `count`.
Project projectWithRooms(std::int32_t count) {
    Project project;
    for (std::int32_t i = 0; i < count; ++i) {
        Room room;
        const std::string name = "r" + std::to_string(i);
        std::copy(name.begin(), name.end(), room.name.begin());
        project.rooms.push_back(room);
    }
    project.roomCount = count;
    return project;
}

// The rooms chosen, or the message, in `rooms` and `error`.
bool chosen(const Expected<std::vector<std::int32_t>>& selected, std::vector<std::int32_t>& rooms, std::string& error) {
    rooms = selected ? *selected : std::vector<std::int32_t>{};
    if (!selected) error = selected.message();
    return static_cast<bool>(selected);
}

// The rooms that the list parsed from `list` chooses in `project`.
Expected<std::vector<std::int32_t>> selected(const Expected<RoomList>& list, const Project& project) {
    if (!list) return list.failure();
    return selectRooms(*list, project, "p.prj");
}

// Both steps, as `light` runs them: the syntax, then the project's rooms.
bool chooseRooms(const RoomListCase& c, std::vector<std::int32_t>& rooms, std::string& error) {
    return chosen(selected(parseRoomList(c.text), projectWithRooms(c.roomCount)), rooms, error);
}

TEST_P(RoomListTest, SelectsRoomsOrExplains) {
    const RoomListCase& c = GetParam();
    std::vector<std::int32_t> rooms;
    std::string error;
    const bool ok = chooseRooms(c, rooms, error);
    if (std::string(c.error).empty()) {
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(rooms, c.rooms);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_THAT(error, HasSubstr(c.error));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RoomListTest,
    ::testing::Values(
        RoomListCase{"Single", "3", 10, {3}}, RoomListCase{"IndicesAndRange", "0,2,5-9", 10, {0, 2, 5, 6, 7, 8, 9}},
        RoomListCase{"SortedAndDeduplicated", "7,3,7,3-4", 10, {3, 4, 7}},
        RoomListCase{"OverlappingRanges", "2-5,4-6", 10, {2, 3, 4, 5, 6}}, RoomListCase{"OneRoomRange", "5-5", 10, {5}},
        RoomListCase{"SpacesAroundItems", " 1 , 4 - 5 ", 10, {1, 4, 5}},
        RoomListCase{"LastRoom", "0-9", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        RoomListCase{"LeadingZeros", "007", 10, {7}},
        // Errors in the text itself.
        RoomListCase{"Empty", "", 10, {}, "the room list is empty"},
        RoomListCase{"OnlySpaces", "  ", 10, {}, "the room list is empty"},
        RoomListCase{"EmptyItem", "1,,2", 10, {}, "empty item in room list '1,,2'"},
        RoomListCase{"TrailingComma", "1,", 10, {}, "empty item"},
        RoomListCase{"LeadingComma", ",1", 10, {}, "empty item"},
        RoomListCase{"Negative", "-1", 10, {}, "'-1' is not a room index"},
        RoomListCase{"OpenRange", "3-", 10, {}, "'3-' is not a room index"},
        RoomListCase{"DoubleRange", "1-2-3", 10, {}, "'1-2-3' is not a room index"},
        RoomListCase{"Backwards", "5-2", 10, {}, "range '5-2' runs backwards"},
        RoomListCase{"BeyondInt32", "2147483647", 10, {}, "room 2147483647 is too large"},
        RoomListCase{"BeyondUint64", "99999999999999999999999", 10, {}, "is too large to be a room index"},
        // Errors against the project.
        RoomListCase{"PastTheEnd", "10", 10, {}, "room 10 does not exist: the project has rooms 0 to 9"},
        RoomListCase{"RangePastTheEnd", "8-12", 10, {}, "room 10 does not exist"},
        RoomListCase{"RangeBeyondTheEnd", "12-14", 10, {}, "room 12 does not exist"},
        RoomListCase{"NoRooms", "0", 0, {}, "room 0 does not exist: the project has no rooms"},
        // Names: any item that is not made of digits and dashes alone.
        RoomListCase{"Names", "r7, r2", 10, {2, 7}}, RoomListCase{"NamesAndIndices", "r4,1-2,r1", 10, {1, 2, 4}},
        RoomListCase{"NameIsCaseSensitive", "R1", 3, {}, "no room is named 'R1'; did you mean 'r1'?"},
        RoomListCase{"NotANumber", "+1", 2, {}, "no room is named '+1'"},
        RoomListCase{
            "NothingNearListsTheRooms", "hall", 3, {}, "no room is named 'hall'; the rooms are 0 'r0', 1 'r1', 2 'r2'"},
        // A long list of rooms is cut, but never to leave out one or two.
        RoomListCase{"TwelveRoomsAreAllListed", "hall", 12, {}, "9 'r9', 10 'r10', 11 'r11'"},
        RoomListCase{
            "ManyRoomsAreCut",
            "hall",
            250,
            {},
            "the rooms are 0 'r0', 1 'r1', 2 'r2', 3 'r3', 4 'r4', 5 'r5', 6 'r6', 7 'r7', 8 'r8', 9 'r9' and 240 "
            "more; see 'vesmarel-cli list p.prj'"},
        RoomListCase{
            "UnknownNameWithoutRooms", "hall", 0, {}, "no room is named 'hall'; the project has no rooms in use"}),
    caseName);

// Names are matched as `list` shows them: Windows-1252 decoded to UTF-8.
TEST(RoomNames, MatchDecodedNamesOfRoomsInUseOnly) {
    Project project = projectWithRooms(5);
    const auto name = [&project](std::size_t i, const std::string& text) {
        project.rooms[i].name = {};
        std::copy(text.begin(), text.end(), project.rooms[i].name.begin());
    };
    name(0, "Hall");
    name(1, "Caf\xE9 \x80");
    name(2, "Hall");
    project.rooms[4].emptyMark = kEmptyRoomMark;  // keeps its name "r4", but is no room

    const auto choose = [&project](const char* text, std::vector<std::int32_t>& rooms, std::string& error) {
        return chosen(selected(parseRoomList(text), project), rooms, error);
    };
    std::vector<std::int32_t> rooms;
    std::string error;
    ASSERT_TRUE(choose("Caf\u00E9 \u20AC,3", rooms, error)) << error;
    EXPECT_EQ(rooms, (std::vector<std::int32_t>{1, 3}));
    EXPECT_FALSE(choose("Caf\xE9 \x80", rooms, error));  // the raw bytes are not UTF-8 text
    EXPECT_FALSE(choose("Hall", rooms, error));
    EXPECT_EQ(error, "'Hall' names several rooms: 0 'Hall', 2 'Hall'; give the index instead");
    EXPECT_FALSE(choose("r4", rooms, error));
    EXPECT_EQ(error, "no room is named 'r4'; did you mean 'r3'?");
}

// Rooms named "Hall, East", "Hall", "1999-00", "12", "Tower Roof", "Roof ",
// "Gallery", "a\b" and "Gallery" again, then "r9" to "r12".
Project projectOfAwkwardNames() {
    Project project;
    for (const std::string name : {"Hall, East", "Hall", "1999-00", "12", "Tower Roof", "Roof ", "Gallery", "a\\b",
                                   "Gallery", "r9", "r10", "r11", "r12"}) {
        Room room;
        std::copy(name.begin(), name.end(), room.name.begin());
        project.rooms.push_back(room);
    }
    project.roomCount = static_cast<std::int32_t>(project.rooms.size());
    return project;
}

enum class ChosenBy { Rooms, RoomName, RenderRoom };

struct RoomNameCase {
    const char* name;
    ChosenBy by;
    const char* text;        // the value given to the option
    std::int32_t room;       // the room chosen, or -1
    const char* error = "";  // the whole message otherwise
};

// As the commands read each option: --rooms as a list, --room-name as one
// exact name (the item that the parser adds to --rooms), render's --room.
bool chooseByName(const RoomNameCase& c, std::vector<std::int32_t>& rooms, std::string& error) {
    const Expected<RoomList> list = c.by == ChosenBy::Rooms      ? parseRoomList(c.text)
                                    : c.by == ChosenBy::RoomName ? parseRoomList(roomListItem(c.text))
                                                                 : parseOneRoom(c.text);
    return chosen(selected(list, projectOfAwkwardNames()), rooms, error);
}

class RoomNameTest : public ::testing::TestWithParam<RoomNameCase> {};

TEST_P(RoomNameTest, ChoosesTheRoomOrSaysWhatIsNear) {
    const RoomNameCase& c = GetParam();
    std::vector<std::int32_t> rooms;
    std::string error;
    const bool ok = chooseByName(c, rooms, error);
    if (c.room >= 0) {
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(rooms, std::vector<std::int32_t>{c.room});
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, RoomNameTest,
    ::testing::Values(
        // A comma inside a name.
        RoomNameCase{"CommaAfterABackslash", ChosenBy::Rooms, "Hall\\, East", 0},
        RoomNameCase{"CommaInAnExactName", ChosenBy::RoomName, "Hall, East", 0},
        RoomNameCase{"CommaToRender", ChosenBy::RenderRoom, "Hall, East", 0},
        RoomNameCase{"BareCommaSplitsTheName", ChosenBy::Rooms, "Hall, East", -1,
                     "no room is named 'East'; did you mean 'Hall, East'? (a comma inside a name is written '\\,')"},
        // Digits and a dash.
        RoomNameCase{"DashAfterABackslash", ChosenBy::Rooms, "1999\\-00", 2},
        RoomNameCase{"DashInAnExactName", ChosenBy::RoomName, "1999-00", 2},
        RoomNameCase{"DashToRender", ChosenBy::RenderRoom, "1999-00", 2},
        RoomNameCase{"BareDashIsARange", ChosenBy::Rooms, "1999-00", -1,
                     "range '1999-00' runs backwards; a room of that name is written '1999\\-00'"},
        RoomNameCase{"RangeToRenderIsAName", ChosenBy::RenderRoom, "2-4", -1,
                     "no room is named '2-4'; the rooms are 0 'Hall, East', 1 'Hall', 2 '1999-00', 3 '12', "
                     "4 'Tower Roof', 5 'Roof ', 6 'Gallery', 7 'a\\b', 8 'Gallery', 9 'r9' and 3 more; see "
                     "'vesmarel-cli list p.prj'"},
        // Digits alone.
        RoomNameCase{"DigitsAreAnIndex", ChosenBy::Rooms, "12", 12},
        RoomNameCase{"DigitsAfterABackslash", ChosenBy::Rooms, "\\12", 3},
        RoomNameCase{"DigitsInAnExactName", ChosenBy::RoomName, "12", 3},
        RoomNameCase{"DigitsToRenderAreAnIndex", ChosenBy::RenderRoom, "12", 12},
        // Spaces: those around an item go, those inside a name or after a backslash stay.
        RoomNameCase{"SpacesAroundAName", ChosenBy::Rooms, "  Tower Roof ", 4},
        RoomNameCase{"TrailingSpaceAfterABackslash", ChosenBy::Rooms, "Roof\\ ", 5},
        RoomNameCase{"TrailingSpaceInAnExactName", ChosenBy::RoomName, "Roof ", 5},
        RoomNameCase{"TrailingSpaceToRender", ChosenBy::RenderRoom, "Roof ", 5},
        RoomNameCase{"SpacesToRenderAreKept", ChosenBy::RenderRoom, " Gallery", -1,
                     "no room is named ' Gallery'; did you mean 'Gallery'?"},
        // A backslash itself.
        RoomNameCase{"BackslashAfterABackslash", ChosenBy::Rooms, "a\\\\b", 7},
        RoomNameCase{"BackslashInAnExactName", ChosenBy::RoomName, "a\\b", 7},
        // Case: names match exactly, and the one that differs in case is offered.
        RoomNameCase{"OtherCase", ChosenBy::Rooms, "gallery", -1,
                     "no room is named 'gallery'; did you mean 'Gallery'?"},
        RoomNameCase{"OtherCaseToRender", ChosenBy::RenderRoom, "GALLERY", -1,
                     "no room is named 'GALLERY'; did you mean 'Gallery'?"},
        RoomNameCase{"OtherCaseInAnExactName", ChosenBy::RoomName, "tower roof", -1,
                     "no room is named 'tower roof'; did you mean 'Tower Roof'?"},
        RoomNameCase{"Misspelt", ChosenBy::Rooms, "Galery", -1, "no room is named 'Galery'; did you mean 'Gallery'?"},
        RoomNameCase{"PartOfNames", ChosenBy::RenderRoom, "roof", -1,
                     "no room is named 'roof'; did you mean 'Tower Roof' or 'Roof '?"},
        // Two rooms share a name.
        RoomNameCase{"Shared", ChosenBy::RoomName, "Gallery", -1,
                     "'Gallery' names several rooms: 6 'Gallery', 8 'Gallery'; give the index instead"}),
    caseName);

TEST(DefaultRoomSelection, IsEverySlotWhoseEmptyMarkIsNotOne) {
    Project project;
    for (const std::int16_t mark : {0, 1, 2, -1, 1}) {
        Room room;
        room.emptyMark = mark;
        project.rooms.push_back(room);
    }
    project.roomCount = 5;
    EXPECT_EQ(defaultRoomSelection(project), (std::vector<std::int32_t>{0, 2, 3}));
    project.roomCount = 0;
    EXPECT_THAT(defaultRoomSelection(project), IsEmpty());
}

}  // namespace
}  // namespace vesmarel::cli
