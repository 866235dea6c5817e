// Saves interrupted on Linux, by SIGKILL at random moments or by the signals
// that end a program politely, even as the rename returns: the target is the
// old or the new file, whole, and no temporary file is left.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bench/big_project.h"
#include "project/files/file_io.h"
#include "project/format/saver.h"
#include "tests/project/file_system_posix_fixture.h"
#include "ui/project_blocks.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

using bench::bigProject;

// Interrupting a save at any moment leaves the old or the new file whole;
// the next save leaves nothing else.
TEST(Interrupted, SaveKilledAtRandomMomentsLeavesAWholeFileAndNothingElse) {
    TempDir in, d;
    const std::string source = in.file("big.prj");
    writeFile(source, bigProject(3));
    const std::string target = d.file("t.prj");
    const Bytes old = bigProject(4);
    writeFile(target, old);

    const auto start = [&] {
        pid_t child = -1;
        const char* argv[] = {VESMAREL_CLI, "light", source.c_str(), "-o", target.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn(&child, VESMAREL_CLI, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        return child;
    };
    // Whole runs give the new file and how long a run takes; the shorter of
    // two, since the first may wait for a cold cache.
    int status = 0;
    auto runTime = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 2; ++run) {
        const auto began = std::chrono::steady_clock::now();
        ::waitpid(start(), &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        runTime = std::min(runTime, std::chrono::steady_clock::now() - began);
    }
    const Bytes fresh = readFile(target);
    ASSERT_NE(fresh, old);

    build::Random random(9);
    int killedMidway = 0;
    for (int i = 0; i < 40; ++i) {
        writeFile(target, old);
        const pid_t child = start();
        std::this_thread::sleep_for(runTime * static_cast<int>(random.next() % 1000) / 900);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        killedMidway += WIFSIGNALED(status);
        const Bytes now = readFile(target);
        ASSERT_TRUE(now == old || now == fresh) << "run " << i << ": the target holds " << now.size() << " bytes";
        // The one moment that leaves something: killed after the finished
        // file got its temporary name and before the rename over the target.
        // What is left is then the whole new project under that name.
        for (const std::string& other : filesIn(d.path())) {
            if (other == "t.prj") continue;
            ASSERT_TRUE(other.starts_with(kTemporaryPrefix) && other.ends_with(kTemporarySuffix)) << other;
            ASSERT_EQ(readFile(d.file(other)), fresh) << "run " << i << ": " << other;
        }
    }
    EXPECT_GT(killedMidway, 10);
    ::waitpid(start(), &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{"t.prj"});
}

// The signals that end a program politely remove a named temporary file
// (one is used where the file system has no unnamed ones) before the
// program stops.
struct SignalCase {
    std::string name;
    int signal;
    bool targetExists;
};

class SignalDuringSave : public ::testing::TestWithParam<SignalCase> {};

int signalToRaise = 0;
int writesSeen = 0;
bool raiseOnSecondWrite(ReplaceStage stage) {
    if (stage == ReplaceStage::Unnamed) return true;
    if (stage == ReplaceStage::Write && ++writesSeen == 2) ::raise(signalToRaise);
    return false;
}

TEST_P(SignalDuringSave, RemovesTheTemporaryFile) {
    TempDir d;
    ProjectBuilder b(7);
    b.room("big").grid(100, 250);
    writeFile(d.file("in.prj"), b.build());
    Project project;
    ASSERT_EQ(loadProjectAndProcessBlocks(d.file("in.prj").c_str(), project), 0);
    const Bytes old = {'o', 'l', 'd'};
    if (GetParam().targetExists) writeFile(d.file("t.prj"), old);
    const auto before = filesIn(d.path());

    const pid_t child = ::fork();
    if (child == 0) {
        signalToRaise = GetParam().signal;
        setReplaceFaultHook(raiseOnSecondWrite);
        saveProjectWithProcessBlocks(d.file("t.prj").c_str(), project);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save ran to its end";
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_EQ(filesIn(d.path()), before);
    if (GetParam().targetExists) {
        EXPECT_EQ(readFile(d.file("t.prj")), old);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringSave,
                         ::testing::Values(SignalCase{"InterruptOverTarget", SIGINT, true},
                                           SignalCase{"TerminateOverTarget", SIGTERM, true},
                                           SignalCase{"HangUpOverTarget", SIGHUP, true},
                                           SignalCase{"TerminateWithoutTarget", SIGTERM, false}),
                         testing::caseName);

// A signal that comes as the rename that puts the new file in place
// returns: the file under the temporary name is then the target, and the
// clean-up must not take it for the temporary file. strace holds the
// rename's return back, so that the signal lands in that moment.
TEST(Interrupted, SignalAsTheRenameReturnsLeavesTheWholeNewFile) {
    const char* const strace = "/usr/bin/strace";
    if (::access(strace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    TempDir in, d, scratch;
    const std::string source = in.file("in.prj");
    writeFile(source, smallProject());
    const std::string target = d.file("t.prj");
    ASSERT_EQ(runProgram(VESMAREL_CLI, {"light", source, "-o", target}, scratch.path()).exitCode, 0);
    const Bytes fresh = readFile(target);
    writeFile(target, {'o', 'l', 'd'});

    const char* argv[] = {strace,         "-f",
                          "-o",           "/dev/null",
                          "-e",           "trace=renameat,renameat2",
                          "-e",           "inject=renameat,renameat2:delay_exit=3000000",
                          VESMAREL_CLI,   "light",
                          source.c_str(), "-o",
                          target.c_str(), nullptr};
    pid_t tracer = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&tracer, strace, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The rename has been made once the target holds the new bytes.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(target) != fresh && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (readFile(target) != fresh) {
        ::kill(tracer, SIGKILL);
        ::waitpid(tracer, nullptr, 0);
        GTEST_SKIP() << "strace could not trace the program here";
    }
    const std::string children = "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
    const Bytes listed = readFile(children);
    const pid_t program = std::atoi(textOf(listed).c_str());
    ASSERT_GT(program, 0);
    ::kill(program, SIGTERM);
    ::waitpid(tracer, nullptr, 0);

    EXPECT_EQ(readFile(target), fresh) << "the new file was emptied";
    EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{"t.prj"});
}

}  // namespace
}  // namespace vesmarel
