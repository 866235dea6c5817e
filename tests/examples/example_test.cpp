// The shipped example project is what its generator makes, and it loads.
#include <gtest/gtest.h>

#include "builder/project_builder.h"
#include "examples/example_project.h"
#include "ui/project_blocks.h"

namespace vesmarel {
namespace {

// Byte-for-byte comparison: any change to the generator leaves the shipped file stale until it is
// regenerated.
TEST(ExampleProject, ShippedFileIsTheGeneratorsOutput) {
    EXPECT_EQ(build::readFile(EXAMPLE_PROJECT), examples::exampleProject())
        << "regenerate examples/example.prj with `make example`";
}

TEST(ExampleProject, LoadsWithNamedRoomsAnEmptySlotAndOutsideRooms) {
    Project project;
    LoadReport report;
    // ASSERT, not EXPECT: the room checks below mean nothing after a failed load.
    ASSERT_EQ(loadProjectAndProcessBlocks(EXAMPLE_PROJECT, project, &report), 0) << report.error;
    ASSERT_EQ(project.roomCount, 7);
    int empty = 0, outside = 0;
    for (const Room& room : project.rooms) {
        // Each bool adds as 0 or 1, so the loop counts empty slots and outside rooms.
        empty += room.isEmptySlot();
        outside += room.isOutside();
    }
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(outside, 3);
    EXPECT_EQ(project.rooms[0].nameText(), "Entrance Hall");
}

}  // namespace
}  // namespace vesmarel
