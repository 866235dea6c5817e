// Inputs that are not projects of any size, on Linux: endless devices,
// streams at the limit, huge sparse files, folders, and a file rewritten
// while it loads. Each is read within bounded memory or refused with a
// message, never a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "bench/big_project.h"
#include "project/files/file_io.h"
#include "project/format/digit_groups.h"
#include "project/format/loader.h"
#include "tests/project/file_system_posix_fixture.h"
#include "ui/project_blocks.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

using bench::bigProject;
using ::testing::AnyOf;
using ::testing::HasSubstr;

// An endless device is read up to the limit and no further.
TEST_F(OnDisk, EndlessInputStopsAtTheLimitWithBoundedMemory) {
    if (!runsAsRoot()) GTEST_SKIP() << "not root";
    ASSERT_EQ(::mknod(dir.file("zero").c_str(), S_IFCHR | 0444, makedev(1, 5)), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::execl(VESMAREL_CLI, VESMAREL_CLI, "check", dir.file("zero").c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(textOf(readFile(dir.file("err"))),
              "vesmarel-cli: cannot load '" + dir.file("zero") + "': larger than the limit of 256 MiB\n");
    // A buffer of the limit and half of it, copied while growing; the
    // sanitizers' allocator also keeps freed memory for a while.
#ifdef __SANITIZE_ADDRESS__
    constexpr long kBoundKiB = 768 * 1024;
#else
    constexpr long kBoundKiB = 448 * 1024;
#endif
    EXPECT_LT(usage.ru_maxrss, kBoundKiB);
}

// A stream of exactly the limit is read whole, and one byte more is refused.
struct StreamCase {
    std::string name;
    std::size_t length;
    bool refused;
};

class StreamAtTheLimit : public OnDisk, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamAtTheLimit, IsReadWholeOrRefused) {
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    const Bytes project = smallProject();
    const std::string output = dir.file("out.prj");
    const pid_t writer = feedFifo(dir.file("fifo"), project, GetParam().length);
    const auto r = run({"light", dir.file("fifo"), "-o", output});
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stream was not read to its end";
    if (GetParam().refused) {
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vesmarel-cli: cannot load '" + dir.file("fifo") + "': larger than the limit of 256 MiB\n");
        EXPECT_FALSE(fs::exists(output));
        return;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("; the " + digitGroups(GetParam().length - project.size()) +
                                 " bytes after the trailer were dropped\n"));
    EXPECT_EQ(readFile(output), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, StreamAtTheLimit,
                         ::testing::Values(StreamCase{"ExactlyTheLimit", kStreamLimit, false},
                                           StreamCase{"OneByteOver", kStreamLimit + 1, true}),
                         testing::caseName);

// A regular file read whole (by check, or standard input redirected from a
// file) is refused before memory of its size is asked for, naming it: a
// 64 GiB sparse file takes no room on the disk.
struct HugeInputCase {
    std::string name;
    std::vector<std::string> args;  // "HUGE" stands for the file
    bool onStandardInput;           // the file is standard input
    std::string shownAs;            // how the message names it
};

class HugeInput : public OnDisk, public ::testing::WithParamInterface<HugeInputCase> {};

TEST_P(HugeInput, IsRefusedBeforeItsMemoryIsTaken) {
    constexpr std::uint64_t kHuge = std::uint64_t{64} << 30;
    if (static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) >= kHuge)
        GTEST_SKIP() << "this computer has 64 GiB of memory or more";
    const std::string huge = dir.file("h.prj");
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, static_cast<off_t>(kHuge)) == 0;
        ::close(fd);
        if (!sized) GTEST_SKIP() << "this file system cannot hold a 64 GiB sparse file";
    }
    std::vector<std::string> args = GetParam().args;
    std::replace(args.begin(), args.end(), std::string("HUGE"), huge);
    const std::string out = dir.file("out"), err = dir.file("err");
    const int code = runWithStreams(args, GetParam().onStandardInput ? huge : input, out, err);
    EXPECT_EQ(code, 2);
    const std::string shown = GetParam().shownAs == "HUGE" ? "'" + huge + "'" : GetParam().shownAs;
    EXPECT_EQ(textOf(readFile(err)),
              "vesmarel-cli: cannot load " + shown + ": not enough memory for a file of 64 GiB\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HugeInput,
    ::testing::Values(HugeInputCase{"CheckAFile", {"check", "HUGE"}, false, "HUGE"},
                      HugeInputCase{"ListStandardInput", {"list", "-"}, true, "standard input"},
                      HugeInputCase{"CheckStandardInput", {"check", "-"}, true, "standard input"},
                      HugeInputCase{"LightStandardInput", {"light", "-", "-o", "/dev/null"}, true, "standard input"}),
    testing::caseName);

TEST_F(OnDisk, FolderAsInput) {
    fs::create_directory(dir.path() / "d");
    const auto r = run({"check", dir.file("d")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vesmarel-cli: cannot open '" + dir.file("d") + "': is a directory\n");
}

// ---- a file rewritten while it is loaded

// Another program keeps cutting the file short and writing it again while
// it is loaded: every load ends with the project, or with a message, never a
// signal.
TEST(RewrittenWhileLoading, GivesTheProjectOrAMessage) {
    TempDir d;
    const std::string path = d.file("p.prj");
    const Bytes whole = bigProject(5);
    writeFile(path, whole);
    const pid_t writer = ::fork();
    if (writer == 0) {
        build::Random random(11);
        while (true) {
            const int fd = ::open(path.c_str(), O_WRONLY);
            (void)!::ftruncate(fd, static_cast<off_t>(random.next() % whole.size()));
            (void)!::pwrite(fd, whole.data(), whole.size(), 0);
            ::close(fd);
        }
    }
    int loaded = 0, refused = 0;
    for (int i = 0; i < 60; ++i) {
        Project project;
        LoadReport report;
        const int result = loadProjectAndProcessBlocks(path.c_str(), project, &report);
        if (result == 0) {
            ++loaded;
        } else {
            ++refused;
            // Cut before it was opened, or while it was read.
            EXPECT_THAT(report.error, AnyOf(StartsWith("'" + path + "' is not a valid project: "),
                                            "cannot read '" + path + "': it changed while it was read"));
            EXPECT_EQ(result, report.error.starts_with("cannot read") ? kLoadCannotOpen : kLoadMalformed);
        }
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(loaded + refused, 60);
}

}  // namespace
}  // namespace vesmarel
