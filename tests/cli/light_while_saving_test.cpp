// Saving a project while it is lit, each room as soon as it is, and lighting
// it while it is loaded, each room as soon as it is decoded: the same file
// and report as one step after the other, and nothing written when the load
// fails or the lighting is stopped.
#include <gtest/gtest.h>

#include <filesystem>

#include "builder/project_builder.h"
#include "cli/light_run.h"
#include "project/file_io.h"
#include "project/loader.h"
#include "project/saver.h"
#include "tests/support/decode.h"
#include "tests/support/served_reads.h"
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

// What the report held when the run said that all was lit, which the
// listing then starts to format while the save goes on.
struct ReportWhenLit {
    explicit ReportWhenLit(const LightReport& report) : report(report) {}

    WhenLit told() {
        return [this] {
            ++calls;
            seen = report;
        };
    }

    void expectToldOnceWithWhole(const LightReport& final) const {
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(seen.rooms.size(), final.rooms.size());
        for (std::size_t r = 0; r < final.rooms.size(); ++r) {
            EXPECT_EQ(seen.rooms[r].changed, final.rooms[r].changed) << "room " << r;
            EXPECT_EQ(seen.rooms[r].received.has_value(), final.rooms[r].received.has_value()) << "room " << r;
        }
        EXPECT_EQ(seen.outsideSource, final.outsideSource);
    }

    const LightReport& report;
    int calls = 0;
    LightReport seen;
};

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
    LightReport report;
    ReportWhenLit whenLit(report);
    lightWhileSaving(loaded.project, rooms, true, true, nullptr, save, report, saved, whenLit.told());
    ASSERT_TRUE(saved);
    whenLit.expectToldOnceWithWhole(report);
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
    LightReport report;
    ReportWhenLit whenLit(report);
    lightWhileSaving(loaded.project, {0, 4, 5}, true, false, &progress, save, report, saved, whenLit.told());
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(whenLit.calls, 0);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(kImageGivenUp), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Every slot in use, as `light` lights by default.
std::vector<std::int32_t> slotsInUse(const Project& project) {
    std::vector<std::int32_t> rooms;
    for (std::size_t r = 0; r < project.rooms.size(); ++r) {
        if (!project.rooms[r].isEmptySlot()) rooms.push_back(static_cast<std::int32_t>(r));
    }
    return rooms;
}

class LightAsLoaded : public ::testing::Test {
protected:
    LightAsLoaded() { build::writeFile(input, mixedRooms().build()); }

    // A load that fails with `result` and `error` lights nothing, and the
    // output keeps its old bytes, with nothing left beside it.
    void expectFailedLoadWritesNothing(int result, const std::string& error) {
        build::writeFile(output, oldOutput);
        LightingProgress progress;
        LoadedLitSaved run;
        ReportWhenLit whenLit(run.report);
        lightAsLoaded(input, output, true, true, progress, run, whenLit.told());
        EXPECT_EQ(run.loaded, result);
        EXPECT_EQ(whenLit.calls, 0);
        EXPECT_EQ(run.load.error, error);
        EXPECT_FALSE(run.saved);
        EXPECT_EQ(build::readFile(output), oldOutput);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    }

    testing::TempDir dir;
    const std::string input = dir.file("in.prj");
    const std::string output = dir.file("out.prj");
    const std::vector<std::uint8_t> oldOutput = {1, 2, 3};
};

TEST_F(LightAsLoaded, SavesAndReportsWhatLoadingThenLightingDoes) {
    for (const bool lightStatics : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "lightStatics " << lightStatics);
        LoadedProject expected = testing::decode(mixedRooms());
        const LightReport lit = lightRooms(expected.project, slotsInUse(expected.project), lightStatics, true);

        LightingProgress progress;
        LoadedLitSaved run;
        ReportWhenLit whenLit(run.report);
        lightAsLoaded(input, output, lightStatics, true, progress, run, whenLit.told());
        ASSERT_EQ(run.loaded, 0) << run.load.error;
        ASSERT_TRUE(run.saved) << run.saveError;
        whenLit.expectToldOnceWithWhole(run.report);
        EXPECT_FALSE(run.report.stopped);
        EXPECT_EQ(build::readFile(output), encodeProject(expected));
        ASSERT_EQ(run.report.rooms.size(), lit.rooms.size());
        for (std::size_t r = 0; r < lit.rooms.size(); ++r) {
            EXPECT_EQ(run.report.rooms[r].index, lit.rooms[r].index) << "room " << r;
            EXPECT_EQ(run.report.rooms[r].staticsLit, lit.rooms[r].staticsLit) << "room " << r;
            EXPECT_EQ(run.report.rooms[r].changed, lit.rooms[r].changed) << "room " << r;
            EXPECT_EQ(run.report.rooms[r].received.has_value(), lit.rooms[r].received.has_value()) << "room " << r;
        }
        EXPECT_EQ(run.report.outsideSource, lit.outsideSource);
        EXPECT_EQ(progress.roomsDone, lit.rooms.size());
    }
}

// Cut inside the large room, after rooms that were lit and may have been
// written: the load's own message, and the old output as it was.
TEST_F(LightAsLoaded, AFileThatEndsTooSoonWritesNothing) {
    auto bytes = mixedRooms().build();
    bytes.resize(bytes.size() * 3 / 4);
    build::writeFile(input, bytes);
    LoadedProject loaded;
    LoadReport expected;
    ASSERT_EQ(loadProject(input.c_str(), loaded, &expected), kLoadMalformed);
    expectFailedLoadWritesNothing(kLoadMalformed, expected.error);
}

// Another program cuts or grows the file while it is read, after rooms were
// lit and may have been written: the load fails naming the file, and the old
// output stays as it was.
TEST_F(LightAsLoaded, AFileThatChangesSizeWhileReadWritesNothing) {
    const auto bytes = mixedRooms().build();
    for (const std::size_t servedSize : {bytes.size() - 1, bytes.size() + 1}) {
        SCOPED_TRACE(::testing::Message() << servedSize << " bytes read of " << bytes.size());
        auto served = bytes;
        served.resize(servedSize);
        const testing::ServedReads reads(served, 4096, 4096);
        expectFailedLoadWritesNothing(kLoadCannotOpen, "cannot read '" + input + "': it changed size while being read");
    }
}

TEST_F(LightAsLoaded, AStoppedLightingWritesNothing) {
    LightingProgress progress;
    progress.stop = true;
    LoadedLitSaved run;
    ReportWhenLit whenLit(run.report);
    lightAsLoaded(input, output, true, false, progress, run, whenLit.told());
    EXPECT_EQ(run.loaded, 0);
    EXPECT_TRUE(run.report.stopped);
    EXPECT_EQ(whenLit.calls, 0);
    EXPECT_FALSE(run.saved);
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace vesmarel::cli
