// light interrupted by SIGINT, SIGTERM or SIGHUP at every moment, and light
// whose lighting runs out of memory on another thread: a hard-linked project
// written in place is whole, old or new, nothing is left beside it, and the
// program ends with one line and its exit code. A SIGHUP that the run was
// started with ignored (nohup) changes nothing. Each run is a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builder/project_builder.h"
#include "cli/app.h"
#include "project/files/file_io.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"

// Allocations fail, once asked to, on every thread but the one that asked:
// memory that runs out on a lighting thread.
namespace {
std::atomic<bool> failOnOtherThreads{false};
std::thread::id askingThread;

void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t)) {
    if (failOnOtherThreads.load(std::memory_order_relaxed) && std::this_thread::get_id() != askingThread)
        throw std::bad_alloc();
    size = (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, size)) return p;
    throw std::bad_alloc();
}
}  // namespace

// The lighting's blocks are over-aligned: the aligned forms too.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace vesmarel {
namespace {

using testing::PrintTo;

using build::ProjectBuilder;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

std::vector<std::uint8_t> readBytes(const std::string& path) { return build::readFile(path); }

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Rooms whose statics take dozens of pieces of the lighting, each long
// enough that every lighting thread takes some.
std::vector<std::uint8_t> manyStatics() {
    ProjectBuilder b(3);
    for (int r = 0; r < 3; ++r) {
        auto& room = b.room("Hall " + std::to_string(r)).grid(4, 4);
        for (int i = 0; i < 20000; ++i) room.addStatic({.x = static_cast<std::int16_t>(i % 4000)});
        for (int i = 0; i < 100; ++i)
            room.addLight({.x = static_cast<std::uint16_t>(40 * i), .inner = 2048, .outer = 6144, .colour = {9, 9, 9}});
    }
    return b.build();
}

// How a child's run ended, and what it wrote to standard error.
struct Ended {
    int exitCode = -1;
    std::string err;
};

// Runs `light ARGS` in a child process through the program's own entry,
// with `prepare` run in the child first, and standard error taken from a
// pipe. `err` is the stream the commands write their lines to.
template <typename Prepare>
Ended runChild(std::vector<std::string> args, Prepare prepare) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        args.insert(args.begin(), {"vesmarel-cli", "light"});
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::ostringstream out;
        std::ostream& err = prepare();
        ::_exit(cli::runCommandLine(static_cast<int>(argv.size()), argv.data(), out, err));
    }
    ::close(pipeFds[1]);
    Ended ended;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) ended.err.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return ended;
}

// Sends the signal from inside the save: at its first write, or once it has
// written everything and flushes.
int signalToRaise = 0;
ReplaceStage stageToRaiseAt = ReplaceStage::Write;
bool namedTemporary = false;  // the save may not use a temporary file without a name
bool raiseAtStage(ReplaceStage stage) {
    if (stage == ReplaceStage::Unnamed) return namedTemporary;
    if (stage == stageToRaiseAt) ::raise(std::exchange(signalToRaise, 0));
    return false;
}

// Standard error that sends the signal when the first line reaches it: the
// summary of a project saved whole.
class RaisingOnFirstLine final : public std::streambuf {
    int overflow(int c) override {
        if (signalToRaise != 0) ::raise(std::exchange(signalToRaise, 0));
        const char byte = static_cast<char>(c);
        return ::write(STDERR_FILENO, &byte, 1) == 1 ? c : EOF;
    }
};

enum class Moment { AtTheFirstWrite, AtTheFlush, AfterTheSave };

struct InterruptCase {
    std::string name;
    int signal;
    Moment moment;
    const char* signalName;
    bool ignored = false;  // the run starts with the signal ignored (nohup, a batch job)
};

// A project, and what an uninterrupted run makes of it beside the folder
// watched.
class LitInAnotherFolder : public ::testing::Test {
protected:
    void SetUp() override {
        old = manyStatics();
        build::writeFile(dir.file("in.prj"), old);
        build::writeFile(other.file("in.prj"), old);
        ASSERT_EQ(runChild({other.file("in.prj"), "-i"}, []() -> std::ostream& { return std::cerr; }).exitCode, 0);
        lit = readBytes(other.file("in.prj"));
        ASSERT_NE(lit, old);
    }

    TempDir dir, other;
    std::vector<std::uint8_t> old, lit;
};

class InterruptedInPlace : public LitInAnotherFolder, public ::testing::WithParamInterface<InterruptCase> {
protected:
    void SetUp() override {
        LitInAnotherFolder::SetUp();
        std::filesystem::create_hard_link(dir.file("in.prj"), dir.file("link.prj"));
    }
};

// Once the in-place write has begun, the signal waits until the file is
// whole again; the program then ends with its code and one line. A signal
// that the run was started with ignored stays ignored: the run ends as if
// none had come.
TEST_P(InterruptedInPlace, EndsWithTheWholeNewFileAndNothingBesideIt) {
    const InterruptCase& c = GetParam();
    static RaisingOnFirstLine raising;
    static std::ostream raisingErr(&raising);
    const Ended ended = runChild({dir.file("in.prj"), "-i"}, [&c]() -> std::ostream& {
        if (c.ignored) ::signal(c.signal, SIG_IGN);
        signalToRaise = c.signal;
        if (c.moment == Moment::AfterTheSave) return raisingErr;
        stageToRaiseAt = c.moment == Moment::AtTheFirstWrite ? ReplaceStage::Write : ReplaceStage::Flush;
        setReplaceFaultHook(raiseAtStage);
        return std::cerr;
    });
    if (c.ignored) {
        EXPECT_EQ(ended.exitCode, 0) << ended.err;
        EXPECT_THAT(ended.err, Not(HasSubstr("stopped by"))) << ended.err;
    } else {
        EXPECT_EQ(ended.exitCode, 128 + c.signal) << ended.err;
        EXPECT_THAT(ended.err, HasSubstr(std::string("vesmarel-cli: stopped by ") + c.signalName + "\n"));
    }
    EXPECT_EQ(readBytes(dir.file("in.prj")), lit);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.prj", "link.prj"}));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, InterruptedInPlace,
    ::testing::Values(InterruptCase{"InterruptAtTheFirstWrite", SIGINT, Moment::AtTheFirstWrite, "SIGINT"},
                      InterruptCase{"TerminateAtTheFirstWrite", SIGTERM, Moment::AtTheFirstWrite, "SIGTERM"},
                      InterruptCase{"HangUpAtTheFirstWrite", SIGHUP, Moment::AtTheFirstWrite, "SIGHUP"},
                      InterruptCase{"TerminateAtTheFlush", SIGTERM, Moment::AtTheFlush, "SIGTERM"},
                      InterruptCase{"InterruptAfterTheSave", SIGINT, Moment::AfterTheSave, "SIGINT"},
                      InterruptCase{"TerminateAfterTheSave", SIGTERM, Moment::AfterTheSave, "SIGTERM"},
                      InterruptCase{"HangUpAfterTheSave", SIGHUP, Moment::AfterTheSave, "SIGHUP"},
                      InterruptCase{"IgnoredHangUpAtTheFirstWrite", SIGHUP, Moment::AtTheFirstWrite, "SIGHUP", true},
                      InterruptCase{"IgnoredHangUpAfterTheSave", SIGHUP, Moment::AfterTheSave, "SIGHUP", true}),
    testing::caseName);

// A save through a named temporary file, the run started with SIGHUP
// ignored: the save's clean-up on interruption keeps the signal ignored, so
// a SIGHUP while it writes neither removes the temporary file nor ends the
// run.
TEST_F(LitInAnotherFolder, AnIgnoredHangUpLeavesASaveThroughANamedTemporaryFileToFinish) {
    const Ended ended = runChild({dir.file("in.prj"), "-o", dir.file("out.prj")}, []() -> std::ostream& {
        ::signal(SIGHUP, SIG_IGN);
        signalToRaise = SIGHUP;
        stageToRaiseAt = ReplaceStage::Write;
        namedTemporary = true;
        setReplaceFaultHook(raiseAtStage);
        return std::cerr;
    });
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_EQ(readBytes(dir.file("out.prj")), lit);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.prj", "out.prj"}));
}

// Memory that runs out on a lighting thread ends the run with a message
// before anything is written.
TEST(LightingOutOfMemory, EndsTheRunWithNothingWritten) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: the lighting starts no thread";
    TempDir dir;
    build::writeFile(dir.file("in.prj"), manyStatics());
    std::filesystem::create_hard_link(dir.file("in.prj"), dir.file("link.prj"));
    const auto old = readBytes(dir.file("in.prj"));
    const Ended ended = runChild({dir.file("in.prj"), "-i"}, []() -> std::ostream& {
        askingThread = std::this_thread::get_id();
        failOnOtherThreads = true;
        return std::cerr;
    });
    EXPECT_EQ(ended.exitCode, 2) << ended.err;
    EXPECT_EQ(ended.err, "vesmarel-cli: not enough memory\n");
    EXPECT_EQ(readBytes(dir.file("in.prj")), old);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"in.prj", "link.prj"}));
}

}  // namespace
}  // namespace vesmarel
