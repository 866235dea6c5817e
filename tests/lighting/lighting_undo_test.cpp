// A lighting run taken back leaves the project, byte for byte, as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "lighting/light_rooms.h"
#include "lighting/lighting_undo.h"
#include "tests/lighting/lighting_test_support.h"
#include "tests/lighting/random_rooms.h"
#include "tests/support/named_cases.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

// A test parameter: the rooms passed to both the undo and the run, and which of the two options
// the run uses.
struct UndoCase {
    const char* name;
    std::vector<std::int32_t> rooms;  // empty: every room
    LightingOptions options;
};

class LightingUndoTest : public ::testing::TestWithParam<UndoCase> {
protected:
    // The same list goes to LightingUndo and to lightRooms, so the undo covers exactly the rooms
    // the run may change.
    static std::vector<std::int32_t> roomsOf(const UndoCase& c, const Project& project) {
        return c.rooms.empty() ? testing::everyRoom(project) : c.rooms;
    }
};

// A whole run changes everything that any part of a run can change.
TEST_P(LightingUndoTest, AWholeRunTakenBackLeavesTheProjectAsItWas) {
    const UndoCase& c = GetParam();
    for (std::uint64_t seed : {41, 42, 43}) {
        // Each seed gives a project of 30 room slots with up to 300 statics each; its bytes are
        // kept for the final comparison.
        const std::vector<std::uint8_t> original = testing::randomLitProject(seed, 30, 300).build();
        LoadedProject loaded = testing::decode(original);
        const std::vector<std::int32_t> rooms = roomsOf(c, loaded.project);
        // Taken before the run, so it holds the values the run will overwrite.
        const LightingUndo undo(loaded.project, rooms);
        OutsideLight outside;
        lightRooms(loaded.project, outside, rooms, c.options, 2);
        // Without a change, the comparison after restore would pass without testing anything.
        ASSERT_NE(testing::encode(loaded), original) << "seed " << seed << ": the run changed nothing";
        undo.restore(loaded.project);
        EXPECT_EQ(testing::encode(loaded), original) << "seed " << seed;
    }
}

TEST_P(LightingUndoTest, ARunStoppedPartWayTakenBackLeavesTheProjectAsItWas) {
    const UndoCase& c = GetParam();
    // Up to 3000 statics per room, so the run lasts long enough for the stop to land part way.
    const std::vector<std::uint8_t> original = testing::randomLitProject(44, 30, 3000).build();
    LoadedProject loaded = testing::decode(original);
    const std::vector<std::int32_t> rooms = roomsOf(c, loaded.project);
    const LightingUndo undo(loaded.project, rooms);
    LightingProgress progress;
    // The stop is asked for only once the run reports some progress, so something has been written
    // by then.
    std::thread stopper([&progress] {
        while (progress.staticsDone == 0 && progress.roomsDone == 0) std::this_thread::yield();
        progress.stop = true;
    });
    OutsideLight outside;
    lightRooms(loaded.project, outside, rooms, c.options, 2, &progress);
    // Joined before restore, so the stopper thread has finished before the project is restored and
    // checked.
    stopper.join();
    undo.restore(loaded.project);
    EXPECT_EQ(testing::encode(loaded), original);
}

// Every room named in the last case is below 30, inside each project's slots.
INSTANTIATE_TEST_SUITE_P(
    Runs, LightingUndoTest,
    ::testing::Values(UndoCase{"EveryRoomStaticsAndOutside", {}, testing::kStaticsAndOutside},
                      UndoCase{"EveryRoomStaticsOnly", {}, testing::kStaticsOnly},
                      UndoCase{"EveryRoomOutsideOnly", {}, testing::kOutsideOnly},
                      UndoCase{"SomeRoomsNamedTwice", {3, 3, 7, 12, 12, 20, 29}, testing::kStaticsAndOutside}),
    testing::caseName);

}  // namespace
}  // namespace vesmarel
