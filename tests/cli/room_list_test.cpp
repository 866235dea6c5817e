// The --rooms list and the default room set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/room_list.h"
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

// Both steps, as `light` runs them: the syntax, then the project's rooms.
bool chooseRooms(const RoomListCase& c, std::vector<std::int32_t>& rooms, std::string& error) {
    RoomList list;
    return parseRoomList(c.text, list, error) && selectRooms(list, projectWithRooms(c.roomCount), rooms, error);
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
        RoomListCase{"NameIsCaseSensitive", "R1", 3, {}, "no room is named 'R1'; the rooms are 0 'r0', 1 'r1', 2 'r2'"},
        RoomListCase{"NotANumber", "+1", 2, {}, "no room is named '+1'"},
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
        RoomList list;
        return parseRoomList(text, list, error) && selectRooms(list, project, rooms, error);
    };
    std::vector<std::int32_t> rooms;
    std::string error;
    ASSERT_TRUE(choose("Caf\u00E9 \u20AC,3", rooms, error)) << error;
    EXPECT_EQ(rooms, (std::vector<std::int32_t>{1, 3}));
    EXPECT_FALSE(choose("Caf\xE9 \x80", rooms, error));  // the raw bytes are not UTF-8 text
    EXPECT_FALSE(choose("Hall", rooms, error));
    EXPECT_EQ(error, "'Hall' names several rooms: 0 'Hall', 2 'Hall'; give the index instead");
    EXPECT_FALSE(choose("r4", rooms, error));
    EXPECT_EQ(error, "no room is named 'r4'; the rooms are 0 'Hall', 1 'Caf\u00E9 \u20AC', 2 'Hall', 3 'r3'");
}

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
