// Saving a project while it is lit, each room as soon as it is: the same
// file and report as lighting first, and nothing written when stopped.
#include <gtest/gtest.h>

#include <filesystem>

#include "builder/project_builder.h"
#include "cli/light_run.h"
#include "project/file_io.h"
#include "project/loader.h"
#include "project/saver.h"
#include "tests/support/decode.h"
#include "tests/support/temp_dir.h"

namespace vesmarel::cli {
namespace {

// Rooms of every sort: outside ones that pass their light on, an empty slot,
// and one with more statics than a piece of the lighting holds.
build::ProjectBuilder mixedRooms() {
    build::ProjectBuilder b(71);
    for (int r = 0; r < 6; ++r) {
        if (r == 2) b.emptySlot();
        auto& room = b.room("room " + std::to_string(r)).grid(8, 8).ambient(20, 40, 60).outside(r % 2 == 1);
        if (r % 2 == 1)
            room.addLight({.type = 0x4200, .intensity = static_cast<std::int16_t>(2000 * r), .colour = {9, 8, 7}});
        const int statics = r == 4 ? 3000 : 40;
        for (int s = 0; s < statics; ++s) {
            room.addStatic({.x = static_cast<std::int16_t>(s % 8), .z = static_cast<std::int16_t>(s / 8 % 8)});
        }
        room.addLight({.x = 3, .z = 4, .y = 1024, .inner = 2048, .outer = 6144, .colour = {200, 100, 50}});
    }
    return b;
}

TEST(LightWhileSaving, SavesAndReportsWhatLightingFirstDoes) {
    testing::TempDir dir;
    LoadedProject expected = testing::decode(mixedRooms());
    const std::vector<std::int32_t> rooms = {0, 1, 2, 3, 4, 5, 6};
    const LightReport lit = lightRooms(expected.project, rooms, true, true);

    LoadedProject loaded = testing::decode(mixedRooms());
    bool saved = false;
    const GatedSave save = [&](const RoomGate& gate) {
        return saveProject(dir.file("out.prj").c_str(), loaded.project, *loaded.bulkTable, *loaded.trailer, nullptr,
                           gate) == 0;
    };
    const LightReport report = lightWhileSaving(loaded.project, rooms, true, true, nullptr, save, saved);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(report.stopped);
    EXPECT_EQ(build::readFile(dir.file("out.prj")), encodeProject(expected));
    ASSERT_EQ(report.rooms.size(), lit.rooms.size());
    for (std::size_t r = 0; r < lit.rooms.size(); ++r) {
        EXPECT_EQ(report.rooms[r].changed, lit.rooms[r].changed) << "room " << r;
        EXPECT_EQ(report.rooms[r].received.has_value(), lit.rooms[r].received.has_value()) << "room " << r;
    }
    EXPECT_GT(report.staticsChanged(), 3000u);
    EXPECT_EQ(report.outsideRoomsReceived(), 2u);
}

TEST(LightWhileSaving, AStoppedLightingWritesNothing) {
    testing::TempDir dir;
    LoadedProject loaded = testing::decode(mixedRooms());
    LightingProgress progress;
    progress.stop = true;
    bool saved = true;
    std::string error;
    const GatedSave save = [&](const RoomGate& gate) {
        return saveProject(dir.file("out.prj").c_str(), loaded.project, *loaded.bulkTable, *loaded.trailer, &error,
                           gate) == 0;
    };
    const LightReport report = lightWhileSaving(loaded.project, {0, 4, 5}, true, false, &progress, save, saved);
    EXPECT_TRUE(report.stopped);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(kImageGivenUp), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace vesmarel::cli
