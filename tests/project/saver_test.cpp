// Saving: what is written, and that a failed save loses nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "builder/project_builder.h"
#include "project/files/file_io.h"
#include "project/format/saver.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"
#include "ui/project_blocks.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vesmarel {
namespace {

using testing::PrintTo;

using build::ProjectBuilder;
using build::readFile;
using build::writeFile;
using testing::filesIn;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;

// Each test gets its own temporary folder and an empty Project, which loadSample fills by loading
// a file through the same entry point the program uses.
class SaveProject : public ::testing::Test {
protected:
    // Loads a small project from `name` in the test's folder.
    std::vector<std::uint8_t> loadSample(const std::string& name, std::size_t extraBytes = 0) {
        ProjectBuilder b(21);
        b.room("hall").addStatic({.kind = 16}).addObject(0x4100).grid(2, 1);
        b.emptySlot();
        // The text is built with an explicit length of 3 so that its embedded NUL is kept; a plain
        // string literal would stop at the NUL. extraBytes are appended after the trailer, which
        // DropsBytesAfterTheTrailer relies on.
        b.textA(std::string("a\0b", 3)).slot(3, "slot").bytesAfterTrailer(extraBytes);
        auto bytes = b.build();
        writeFile(dir.file(name), bytes);
        // The project is loaded from the file written just above, so the later save works from
        // what a real load produced. EXPECT is used because ASSERT cannot appear in a function
        // that returns a value.
        EXPECT_EQ(loadProjectAndProcessBlocks(dir.file(name).c_str(), project), 0);
        // The built bytes are returned so that tests can compare the saved file with them byte for
        // byte.
        return bytes;
    }

    TempDir dir;
    Project project;
};

TEST_F(SaveProject, WritesTheLoadedBytesBackWholeTextsWithNulIncluded) {
    const auto original = loadSample("in.prj");
    ASSERT_EQ(saveProjectWithProcessBlocks(dir.file("out.prj").c_str(), project), 0);
    // The round trip must be exact, including the NUL inside the text.
    EXPECT_EQ(readFile(dir.file("out.prj")), original);
}

TEST_F(SaveProject, DropsBytesAfterTheTrailer) {
    auto original = loadSample("in.prj", 10);
    ASSERT_EQ(saveProjectWithProcessBlocks(dir.file("out.prj").c_str(), project), 0);
    // With 10 extra bytes loaded, the expected output is the built image minus its last 10 bytes.
    original.resize(original.size() - 10);
    EXPECT_EQ(readFile(dir.file("out.prj")), original);
}

// The image goes to the file in several pieces; ten such rooms (11 MB) are
// also loaded into a heap readied for them.
TEST_F(SaveProject, WritesLargeProjectsWhole) {
    for (int bigRooms : {1, 10}) {
        SCOPED_TRACE(::testing::Message() << bigRooms << " rooms of 100 x 80 blocks");
        ProjectBuilder b(static_cast<std::uint64_t>(bigRooms));
        for (int i = 0; i < bigRooms; ++i)
            b.room("big").grid(100, 80).addStatic({.kind = 16}).addLight({.type = 0x4100, .inner = 3});
        b.room("after").grid(3, 3).entries(4);
        const auto original = b.build();
        // Requires the image to exceed bigRooms write chunks, so that the save must cross chunk
        // boundaries; with one room the file already spans at least two chunks.
        ASSERT_GT(original.size(), static_cast<std::size_t>(bigRooms) * kWriteChunk);
        writeFile(dir.file("in.prj"), original);
        ASSERT_EQ(loadProjectAndProcessBlocks(dir.file("in.prj").c_str(), project), 0);
        ASSERT_EQ(saveProjectWithProcessBlocks(dir.file("out.prj").c_str(), project), 0);
        // EXPECT_TRUE on == rather than EXPECT_EQ, so that a mismatch does not print two vectors
        // of many megabytes.
        EXPECT_TRUE(readFile(dir.file("out.prj")) == original);
    }
}

TEST_F(SaveProject, OverTheFileThatWasLoaded) {
    const auto original = loadSample("same.prj");
    // Changing one colour alters the content but not the size, so the checks below can tell a real
    // rewrite from an untouched file.
    project.rooms[0].statics[0].colour = 0x1234;
    ASSERT_EQ(saveProjectWithProcessBlocks(dir.file("same.prj").c_str(), project), 0);
    const auto saved = readFile(dir.file("same.prj"));
    ASSERT_EQ(saved.size(), original.size());
    EXPECT_NE(saved, original);
    // Only the target remains, so saving over the loaded file leaves no temporary file behind.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"same.prj"});
}

#ifndef _WIN32
// The new file takes the mode of the one it replaces, not that of the
// temporary file it was written as, whatever the umask.
TEST_F(SaveProject, KeepsTheModeOfTheFileItReplaces) {
    loadSample("in.prj");
    const std::string target = dir.file("out.prj");
    // Each mask would give a different mode if the new file took it. With umask 077 a new file
    // gets 0600, not 0644; with umask 022 it gets 0644, not 0640.
    for (const auto& [mode, mask] : {std::pair<mode_t, mode_t>{0644, 077}, {0640, 022}}) {
        // The target is recreated on each pass, so every save replaces an existing file with a
        // known mode.
        writeFile(target, {1, 2, 3});
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        const mode_t previousMask = ::umask(mask);
        const int result = saveProjectWithProcessBlocks(target.c_str(), project);
        ::umask(previousMask);
        ASSERT_EQ(result, 0);
        struct stat saved;
        ASSERT_EQ(::stat(target.c_str(), &saved), 0);
        // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
        // sticky bits.
        EXPECT_EQ(saved.st_mode & 07777, mode)
            << std::oct << "mode 0" << mode << ", umask 0" << mask << ": 0" << (saved.st_mode & 07777);
    }
}
#endif

TEST_F(SaveProject, IntoAMissingFolderFailsAndCreatesNothing) {
    loadSample("in.prj");
    const std::string target = dir.file("missing/out.prj");
    std::string error;
    EXPECT_EQ(saveProjectWithProcessBlocks(target.c_str(), project, &error), -1);
    // Only the prefix is checked, because the reason after the colon depends on the system.
    EXPECT_THAT(error, StartsWith("cannot save '" + target + "': "));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"in.prj"});
}

TEST_F(SaveProject, WithoutALoadFailsAndCreatesNothing) {
    auto savedBulk = std::exchange(bulkTable, nullptr);
    auto savedTrailer = std::exchange(trailer, nullptr);
    std::string error;
    EXPECT_EQ(saveProjectWithProcessBlocks(dir.file("out.prj").c_str(), project, &error), -1);
    EXPECT_THAT(error, HasSubstr("no project has been loaded"));
    EXPECT_TRUE(filesIn(dir.path()).empty());
    bulkTable = std::move(savedBulk);
    trailer = std::move(savedTrailer);
}

// A write that fails part-way leaves the old target whole and no temporary file.
TEST_F(SaveProject, FailedWriteLeavesTheTargetUntouched) {
    loadSample("in.prj");
    const std::vector<std::uint8_t> old = {1, 2, 3};
    writeFile(dir.file("out.prj"), old);
    setReplaceFaultHook([](ReplaceStage stage) { return stage == ReplaceStage::Write; });
    std::string error;
    const int result = saveProjectWithProcessBlocks(dir.file("out.prj").c_str(), project, &error);
    setReplaceFaultHook(nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_THAT(error, StartsWith("cannot save '" + dir.file("out.prj") + "': "));
    EXPECT_EQ(readFile(dir.file("out.prj")), old);
    // The extra parentheses keep the brace list's comma from splitting the macro's arguments.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.prj", "out.prj"}));
}

TEST(WriteTokenString, WritesEveryCharacterThenASpace) {
    std::vector<std::uint8_t> out;
    VectorSink sink(out, 0);
    ByteWriter writer(sink);
    // The length of 5 keeps the NUL. Each token string is written as its characters followed by
    // one space, so the empty one adds a lone space, giving a, b, 0, c, d, space, space.
    writer.write(TokenString("ab\0cd", 5));
    writer.write(TokenString());
    writer.finish();
    EXPECT_EQ(out, (std::vector<std::uint8_t>{'a', 'b', 0, 'c', 'd', ' ', ' '}));
}

}  // namespace
}  // namespace vesmarel
