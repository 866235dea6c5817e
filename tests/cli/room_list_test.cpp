// The --rooms list and the default room set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/room_list.h"
#include "tests/builder/named_cases.h"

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

// Both steps, as `light` runs them: the syntax, then the project's rooms.
bool chooseRooms(const RoomListCase& c, std::vector<std::int32_t>& rooms, std::string& error) {
    std::vector<RoomRange> ranges;
    return parseRoomList(c.text, ranges, error) && selectRooms(ranges, c.roomCount, rooms, error);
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
        RoomListCase{"Word", "hall", 10, {}, "'hall' is not a room index or a range"},
        RoomListCase{"Negative", "-1", 10, {}, "'-1' is not a room index"},
        RoomListCase{"OpenRange", "3-", 10, {}, "'3-' is not a room index"},
        RoomListCase{"DoubleRange", "1-2-3", 10, {}, "'1-2-3' is not a room index"},
        RoomListCase{"Plus", "+1", 10, {}, "'+1' is not a room index"},
        RoomListCase{"Fraction", "1.5", 10, {}, "'1.5' is not a room index"},
        RoomListCase{"Hex", "0x1", 10, {}, "'0x1' is not a room index"},
        RoomListCase{"Backwards", "5-2", 10, {}, "range '5-2' runs backwards"},
        RoomListCase{"BeyondInt32", "2147483647", 10, {}, "room 2147483647 is too large"},
        RoomListCase{"BeyondUint64", "99999999999999999999999", 10, {}, "is too large to be a room index"},
        // Errors against the project.
        RoomListCase{"PastTheEnd", "10", 10, {}, "room 10 does not exist: the project has rooms 0 to 9"},
        RoomListCase{"RangePastTheEnd", "8-12", 10, {}, "room 10 does not exist"},
        RoomListCase{"RangeBeyondTheEnd", "12-14", 10, {}, "room 12 does not exist"},
        RoomListCase{"NoRooms", "0", 0, {}, "room 0 does not exist: the project has no rooms"}),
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
