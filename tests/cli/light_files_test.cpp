// What light promises of the files it reads while another program writes
// them: a backup is never torn and a project never mixed from two versions,
// and a file that changed while it was read is refused. The other program
// is this test itself, through the read hook: at a chosen byte of the reads
// it rewrites the project, as a save of another run would, but only where
// that run could take the project's lock (flock, without waiting), so the
// order of the two is fixed by the lock alone.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builder/project_builder.h"
#include "cli/app.h"
#include "project/files/file_io.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"

namespace vesmarel {
namespace {

using build::ProjectBuilder;
using ::testing::HasSubstr;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// A project of about 600 KB whose rooms are all named `prefix` and a number:
// two of them differ in every room but have one layout, so that a file
// read partly from each holds rooms of both.
Bytes namedRooms(const std::string& prefix) {
    ProjectBuilder b(5);
    for (int i = 0; i < 12; ++i) {
        b.room(prefix + std::to_string(i)).grid(18, 18).addStatic({}).addStatic({.kind = 16}).addLight({});
    }
    return b.build();
}

struct LightRun {
    int exitCode = -1;
    std::string err;
};

LightRun light(std::vector<std::string> args) {
    args.insert(args.begin(), {"vesmarel-cli", "light", "-q"});
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = cli::runCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, err.str()};
}

// What the other program does to the project, once.
enum class Change { RewriteWhenFree, Append };

// The reads of the run go through here in pieces of 64 KiB; once `at`
// bytes have been read, `change` is made to `path`.
struct OtherProgram {
    std::string path;
    Bytes replacement;
    std::uint64_t at = 0;
    Change change = Change::RewriteWhenFree;
    std::uint64_t read = 0;
    bool done = false;
    bool changed = false;

    void act() {
        done = true;
        if (change == Change::Append) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            changed = ::write(fd, "APPENDED", 8) == 8;
            ::close(fd);
            return;
        }
        // Rewritten in place, as a save of a file with other hard links is,
        // and only under the lock that such a save takes.
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            changed =
                ::pwrite(fd, replacement.data(), replacement.size(), 0) == static_cast<ssize_t>(replacement.size());
        }
        ::close(fd);
    }
};

OtherProgram* other = nullptr;

long long throughOtherProgram(const ReadSome& read, std::uint8_t* into, std::size_t size) {
    if (!other->done && other->read >= other->at) other->act();
    const long long got = read(into, std::min<std::size_t>(size, 64 << 10));
    if (got > 0) other->read += static_cast<std::uint64_t>(got);
    return got;
}

struct RunCase {
    const char* name;
    // Arguments after "light"; "P" is the project, "OUT" a new file.
    std::vector<std::string> args;
    // When the other program acts: the bytes read by then, counted from
    // the file's size (0: the first read of a second pass over the file).
    std::int64_t atFromEnd;
};

class LightWhileRewritten : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        old_ = namedRooms("old");
        new_ = namedRooms("new");
        ASSERT_EQ(old_.size(), new_.size());
        ASSERT_NE(old_, new_);
        // What light makes of each version, left alone.
        build::writeFile(dir_.file("a.prj"), old_);
        build::writeFile(dir_.file("b.prj"), new_);
        ASSERT_EQ(light({dir_.file("a.prj"), "-o", dir_.file("a-lit.prj")}).exitCode, 0);
        ASSERT_EQ(light({dir_.file("b.prj"), "-o", dir_.file("b-lit.prj")}).exitCode, 0);
        litOld_ = build::readFile(dir_.file("a-lit.prj"));
        litNew_ = build::readFile(dir_.file("b-lit.prj"));
    }
    void TearDown() override {
        setReadHook(nullptr);
        other = nullptr;
    }

    TempDir dir_;
    Bytes old_, new_, litOld_, litNew_;
};

// A project is read whole from one version, and so is its backup: the
// saved project is one version lit, and the backup that version as it was.
TEST_P(LightWhileRewritten, NeverMixesNorTearsTheVersions) {
    const std::string p = dir_.file("p.prj");
    build::writeFile(p, old_);
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) args.push_back(a == "P" ? p : a == "OUT" ? dir_.file("out.prj") : a);
    OtherProgram program{
        .path = p,
        .replacement = new_,
        .at = static_cast<std::uint64_t>(static_cast<std::int64_t>(old_.size()) + GetParam().atFromEnd)};
    other = &program;
    setReadHook(throughOtherProgram);
    const LightRun run = light(args);
    setReadHook(nullptr);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const bool inPlace = std::find(args.begin(), args.end(), "-i") != args.end();
    const Bytes saved = build::readFile(inPlace ? p : dir_.file("out.prj"));
    EXPECT_TRUE(saved == litOld_ || saved == litNew_) << "the saved project mixes two versions";
    if (std::filesystem::exists(p + "~")) {
        const Bytes backup = build::readFile(p + "~");
        EXPECT_TRUE(backup == old_ || backup == new_) << "the backup is torn";
        EXPECT_EQ(saved, backup == old_ ? litOld_ : litNew_) << "the backup is not the file that was lit";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, LightWhileRewritten,
                         ::testing::Values(RunCase{"ReadToAnotherFile", {"P", "-o", "OUT"}, -400000},
                                           RunCase{"ReadToWriteBack", {"P", "-i"}, -400000},
                                           RunCase{"ReadToWriteBackWithABackup", {"P", "-i", "-b"}, -400000},
                                           RunCase{"BackupAfterTheRead", {"P", "-i", "-b"}, 64 << 10}),
                         testing::caseName);

// Whether a flock on the file of inode `inode` has a waiter (/proc/locks
// shows it with "->").
bool lockAwaited(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) return true;
    }
    return false;
}

std::atomic<bool> readingStarted{false};

long long noteReading(const ReadSome& read, std::uint8_t* into, std::size_t size) {
    readingStarted = true;
    return read(into, size);
}

// A second light -i of a project that another run holds, while that run
// puts its new file in place, lights the new file: no run's rooms are lost.
// The test is the first run: it holds the lock until the second run waits
// for it (or, where nothing waits, reads), then renames its output over the
// project.
TEST_F(LightWhileRewritten, ASecondRunInPlaceLightsTheFirstRunsOutput) {
    const std::string p = dir_.file("p.prj");
    build::writeFile(p, old_);
    build::writeFile(dir_.file("first.prj"), new_);
    const int held = ::open(p.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    struct stat st;
    ASSERT_EQ(::fstat(held, &st), 0);
    readingStarted = false;
    setReadHook(noteReading);
    LightRun second;
    std::thread run([&] { second = light({p, "-i"}); });
    while (!readingStarted && !lockAwaited(st.st_ino)) std::this_thread::yield();
    std::filesystem::rename(dir_.file("first.prj"), p);
    ::close(held);
    run.join();
    setReadHook(nullptr);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(build::readFile(p), litNew_) << "the first run's output was lost";
}

// A file that grows while it is read is refused, not saved without what was
// added: nothing is written and the file keeps every byte.
TEST(LightOfAGrowingFile, IsRefusedAndWritesNothing) {
    TempDir dir;
    const std::string p = dir.file("g.prj");
    const Bytes bytes = namedRooms("g");
    build::writeFile(p, bytes);
    OtherProgram program{.path = p, .replacement = {}, .at = 128 << 10, .change = Change::Append};
    other = &program;
    setReadHook(throughOtherProgram);
    const LightRun run = light({p, "-i"});
    setReadHook(nullptr);
    other = nullptr;
    ASSERT_TRUE(program.changed);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.err, HasSubstr("cannot read '" + p + "': it changed while it was read"));
    Bytes grown = bytes;
    grown.insert(grown.end(), {'A', 'P', 'P', 'E', 'N', 'D', 'E', 'D'});
    EXPECT_EQ(build::readFile(p), grown);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace vesmarel
