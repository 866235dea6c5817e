// A save that runs out of room on Linux, on a full file system or beyond a
// file size limit (ulimit -f), fails with its reason and loses nothing.
#include <sys/mount.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "tests/project/file_system_posix_fixture.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

// A file size limit (ulimit -f) below the new project's size: the save
// fails as on a full disk, with its reason, whatever the target.
struct SizeLimitCase {
    std::string name;
    std::function<void(const TempDir& d, const Bytes& old)> prepare;
};

class FileSizeLimit : public OnDisk, public ::testing::WithParamInterface<SizeLimitCase> {};

TEST_P(FileSizeLimit, FailsTheSaveWithItsReasonAndLeavesNothing) {
    TempDir d;
    GetParam().prepare(d, old);
    const auto before = filesIn(d.path());
    const std::string target = d.file("t.prj");
    const bool existed = fs::exists(target);

    // 16 KiB, a third of the project.
    const auto r = runProgram("/bin/bash",
                              {"-c", "ulimit -f 16 && exec \"$0\" \"$@\"", VESMAREL_CLI, "light", input, "-o", target},
                              outputs.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vesmarel-cli: cannot save '" + target + "': the file is too large\n");
    EXPECT_EQ(filesIn(d.path()), before);
    if (existed) {
        EXPECT_EQ(readFile(target), old);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FileSizeLimit,
    ::testing::Values(SizeLimitCase{"NewFile", [](const TempDir&, const Bytes&) {}},
                      SizeLimitCase{"ReplacedFile",
                                    [](const TempDir& d, const Bytes& old) { writeFile(d.file("t.prj"), old); }},
                      SizeLimitCase{"HardLinkedFileWrittenInPlace",
                                    [](const TempDir& d, const Bytes& old) {
                                        writeFile(d.file("t.prj"), old);
                                        fs::create_hard_link(d.path() / "t.prj", d.path() / "u.prj");
                                    }}),
    testing::caseName);

TEST_F(OnDisk, FullFileSystemLosesNothing) {
    TempDir mountPoint;
    if (::mount("vesmarel-test", mountPoint.path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct Unmount {
        const TempDir& at;
        ~Unmount() { ::umount2(at.path().c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    // A project larger than the file system, over a small old file.
    const std::string big = dir.file("big.prj");
    ProjectBuilder b(6);
    b.room("big").grid(40, 50);
    writeFile(big, b.build());
    const std::string target = mountPoint.file("t.prj");
    writeFile(target, old);

    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "written in place" : "replaced");
        if (hardLinked) fs::create_hard_link(target, mountPoint.path() / "other.prj");
        const auto r = run({"light", big, "-o", target});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vesmarel-cli: cannot save '" + target + "': no space left on the device\n");
        EXPECT_EQ(readFile(target), old);
        EXPECT_EQ(filesIn(mountPoint.path()).size(), hardLinked ? 2u : 1u);
    }
}

}  // namespace
}  // namespace vesmarel
