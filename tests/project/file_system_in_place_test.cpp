// A file with other hard links is overwritten in place, on Linux and on
// Windows: after a flushed copy of the old file has been put beside it. A
// failure part-way puts the old bytes back, or names the copy that holds
// them when even that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "examples/example_project.h"
#include "project/files/file_io.h"
#include "project/format/saver.h"
#include "tests/project/file_system_test.h"
#include "ui/project_blocks.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

struct InPlaceCase {
    std::string name;
    std::optional<ReplaceStage> failing;
    bool restoreFails;
    bool oldIsLonger = false;  // the old file is longer than the new project
};

class InPlace : public ::testing::TestWithParam<InPlaceCase> {};

std::optional<ReplaceStage> inPlaceFailing;
bool inPlaceRestoreFails;
int inPlaceWrites;
bool failInPlace(ReplaceStage stage) {
    if (stage == ReplaceStage::Restore) return inPlaceRestoreFails;
    if (stage != inPlaceFailing) return false;
    return stage != ReplaceStage::Write || ++inPlaceWrites == 2;
}

TEST_P(InPlace, WritesBothNamesOrPutsTheOldFileBackOrNamesTheCopy) {
    TempDir d;
    ProjectBuilder b(8);
    b.room("big").grid(100, 250);
    writeFile(d.file("in.prj"), b.build());
    Project project;
    ASSERT_EQ(loadProjectAndProcessBlocks(d.file("in.prj").c_str(), project), 0);
    const Bytes old =
        GetParam().oldIsLonger ? Bytes(2 * fs::file_size(d.path() / "in.prj"), 'o') : examples::exampleProject();
    writeFile(d.file("t.prj"), old);
    fs::create_hard_link(d.path() / "t.prj", d.path() / "other.prj");

    inPlaceFailing = GetParam().failing;
    inPlaceRestoreFails = GetParam().restoreFails;
    inPlaceWrites = 0;
    setReplaceFaultHook(failInPlace);
    std::string error;
    const int result = saveProjectWithProcessBlocks(d.file("t.prj").c_str(), project, &error);
    setReplaceFaultHook(nullptr);
    EXPECT_TRUE(fs::equivalent(d.path() / "t.prj", d.path() / "other.prj"));

    if (!GetParam().failing) {
        EXPECT_EQ(result, 0) << error;
        EXPECT_EQ(readFile(d.file("t.prj")), readFile(d.file("in.prj")));
        EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"in.prj", "other.prj", "t.prj"}));
        return;
    }
    EXPECT_EQ(result, -1);
    EXPECT_THAT(error, StartsWith("cannot save '" + d.file("t.prj") + "': input/output error"));
    if (!GetParam().restoreFails) {
        EXPECT_EQ(readFile(d.file("t.prj")), old);
        EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"in.prj", "other.prj", "t.prj"}));
        return;
    }
    const auto names = filesIn(d.path());
    ASSERT_EQ(names.size(), 4u);
    const std::string copy = names[0];
    EXPECT_THAT(copy, StartsWith(std::string(kTemporaryPrefix)));
    EXPECT_EQ(copy.size(), kTemporaryNameLength);
    EXPECT_EQ(error, "cannot save '" + d.file("t.prj") + "': input/output error; the old file is whole in '" +
                         d.file(copy) + "'");
    EXPECT_EQ(readFile(d.file(copy)), old);
    // Unlike an abandoned temporary file, the copy stays through later saves.
    ASSERT_EQ(saveProjectWithProcessBlocks(d.file("in.prj").c_str(), project), 0);
    EXPECT_EQ(readFile(d.file(copy)), old);
}

INSTANTIATE_TEST_SUITE_P(Stages, InPlace,
                         ::testing::Values(InPlaceCase{"NoFailure", std::nullopt, false},
                                           InPlaceCase{"NoFailureOverALongerFile", std::nullopt, false, true},
                                           InPlaceCase{"SecondWrite", ReplaceStage::Write, false},
                                           InPlaceCase{"Sync", ReplaceStage::Sync, false},
                                           InPlaceCase{"SecondWriteAndRestore", ReplaceStage::Write, true}),
                         testing::caseName);

}  // namespace
}  // namespace vesmarel
