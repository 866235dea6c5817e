// A long light run through the executable on a terminal (a pseudo-terminal
// here): the progress line, -q, a pipe, and the signals that stop the run
// with nothing written. Linux only: the pseudo-terminal and the signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/big_project.h"
#include "builder/project_builder.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

// The heavy room's statics, counted once however often the room is named.
constexpr const char* kProgressText = "% of 32,767 statics";

constexpr const char* kRunAs = "/usr/bin/setpriv";

// vesmarel-cli with its input, output and standard error on a terminal, or
// standard error going to the file `errorFile` when one is given; run as the
// user nobody when `asNobody`.
class OnTerminal {
public:
    explicit OnTerminal(const std::vector<std::string>& args, const std::string& errorFile = "",
                        bool asNobody = false) {
        std::vector<std::string> command = {VESMAREL_CLI};
        if (asNobody) command = {kRunAs, "--reuid=nobody", "--regid=nogroup", "--clear-groups", VESMAREL_CLI};
        command.insert(command.end(), args.begin(), args.end());
        pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            // The lighting waits for the progress line: it is shown before
            // the run can end, however fast the computer.
            setenv("VESMAREL_HOLD_LIGHTING_FOR_PROGRESS", "1", 1);
            if (!errorFile.empty()) {
                const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
            }
            std::vector<char*> argv;
            for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~OnTerminal() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }

    // Reads what the program shows until `text` appears (true) or the
    // program closes the terminal (false).
    bool readUntil(const std::string& text) {
        while (shown_.find(text) == std::string::npos) {
            char buffer[4096];
            const ssize_t n = read(terminal_, buffer, sizeof buffer);
            if (n <= 0) return false;
            shown_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    int exitCode() {
        readUntil("\x01");  // everything up to the end
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void interrupt(int signal = SIGINT) const { kill(pid_, signal); }
    const std::string& shown() const { return shown_; }
    bool started() const { return pid_ > 0; }

private:
    int terminal_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string shown_;
};

class LongLightRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        heavy_ = new testing::TempDir;
        build::writeFile(heavy_->file("heavy.prj"), bench::heavyConeRoom(1));
        build::writeFile(heavy_->file("shorter.prj"), shorterRoom());
    }

    // The heavy room's statics under a sixth of its lights: lit to the end
    // in a few seconds, well past the second before the line shows.
    static std::vector<std::uint8_t> shorterRoom() {
        build::ProjectBuilder b;
        auto& room = b.room("Shorter").grid(20, 20);
        for (int i = 0; i < 32767; ++i)
            room.addStatic({.x = static_cast<std::int16_t>(i % 181), .z = static_cast<std::int16_t>(i / 181)});
        for (int i = 0; i < 5000; ++i) {
            room.addLight({.type = 0x4100,
                           .x = static_cast<std::uint16_t>(i * 37 % 181),
                           .z = static_cast<std::uint16_t>(i * 53 % 181),
                           .outer = 80,
                           .yaw = static_cast<float>(i % 90),
                           .outerRange = 300 * 1024});
        }
        return b.build();
    }
    static void TearDownTestSuite() { delete heavy_; }

    std::string heavy() const { return heavy_->file("heavy.prj"); }
    std::string shorter() const { return heavy_->file("shorter.prj"); }
    static inline testing::TempDir* heavy_ = nullptr;
    testing::TempDir scratch;
    const std::string output = scratch.file("out.prj");
};

TEST_F(LongLightRun, CtrlCStopsItWithNothingWritten) {
    OnTerminal run({"light", heavy(), "-o", output});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.readUntil(kProgressText)) << run.shown();
    run.interrupt();
    EXPECT_EQ(run.exitCode(), 130);
    // The message ends the progress line rather than joining it.
    EXPECT_TRUE(std::regex_search(run.shown(),
                                  std::regex("% of 32,767 statics[^\r\n]*\r\nvesmarel-cli: stopped by SIGINT\r\n")))
        << run.shown();
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 0) << "a file was left behind";
}

struct StopCase {
    std::string name;
    int signal;
    const char* line;
};

class LongLightRunStopped : public LongLightRun, public ::testing::WithParamInterface<StopCase> {
protected:
    // Stops `run` while its room is lit, before anything is written: the
    // target must be as it was, with nothing left beside it but `names`.
    void expectStoppedWithTheTargetUntouched(OnTerminal& run, const std::string& target,
                                             const std::vector<std::string>& names) {
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.readUntil(kProgressText)) << run.shown();
        run.interrupt(GetParam().signal);
        EXPECT_EQ(run.exitCode(), 128 + GetParam().signal);
        EXPECT_NE(run.shown().find(GetParam().line), std::string::npos) << run.shown();
        EXPECT_TRUE(build::readFile(target) == build::readFile(heavy())) << "the target was written";
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, names);
    }
};

// A project with a second name, lit in place.
TEST_P(LongLightRunStopped, LeavesAHardLinkedProjectWholeWithNothingBesideIt) {
    const std::string project = scratch.file("heavy.prj");
    std::filesystem::copy_file(heavy(), project);
    std::filesystem::create_hard_link(project, scratch.file("link.prj"));
    OnTerminal run({"light", project, "-i"});
    expectStoppedWithTheTargetUntouched(run, project, {"heavy.prj", "link.prj"});
}

// Lit in place with a backup: the backup waits for the lighting too, so an
// older one is kept as it was.
TEST_P(LongLightRunStopped, LeavesTheProjectAndItsOlderBackupAsTheyWere) {
    const std::string project = scratch.file("heavy.prj");
    std::filesystem::copy_file(heavy(), project);
    const std::vector<std::uint8_t> older = {'o', 'l', 'd', 'e', 'r'};
    build::writeFile(scratch.file("heavy.prj~"), older);
    OnTerminal run({"light", project, "-i", "--backup"});
    expectStoppedWithTheTargetUntouched(run, project, {"heavy.prj", "heavy.prj~"});
    EXPECT_TRUE(build::readFile(scratch.file("heavy.prj~")) == older) << "the older backup was replaced";
}

// Another user's file that anyone may write, lit over by nobody: no file of
// nobody's can take its place and keep its owner, so it is written in place.
TEST_P(LongLightRunStopped, LeavesASharedFileOfAnotherOwnerWholeWithNothingBesideIt) {
    if (geteuid() != 0 || access(kRunAs, X_OK) != 0) GTEST_SKIP() << "needs root and setpriv to run as nobody";
    std::filesystem::permissions(scratch.path(), std::filesystem::perms::all);
    const std::string input = scratch.file("in.prj");
    const std::string shared = scratch.file("shared.prj");
    std::filesystem::copy_file(heavy(), input);
    std::filesystem::copy_file(heavy(), shared);
    std::filesystem::permissions(input, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
    std::filesystem::permissions(shared, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_write);
    OnTerminal run({"light", input, "-o", shared}, "", true);
    expectStoppedWithTheTargetUntouched(run, shared, {"in.prj", "shared.prj"});
}

INSTANTIATE_TEST_SUITE_P(Signals, LongLightRunStopped,
                         ::testing::Values(StopCase{"Interrupt", SIGINT, "vesmarel-cli: stopped by SIGINT"},
                                           StopCase{"Terminate", SIGTERM, "vesmarel-cli: stopped by SIGTERM"},
                                           StopCase{"HangUp", SIGHUP, "vesmarel-cli: stopped by SIGHUP"}),
                         [](const auto& info) { return info.param.name; });

// A run of one room is named after it; the room counts once however often
// it is named.
TEST_F(LongLightRun, NamesARunOfOneRoomAfterIt) {
    OnTerminal run({"light", heavy(), "-o", output, "--rooms", "0,Heavy"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.readUntil(kProgressText)) << run.shown();
    EXPECT_TRUE(std::regex_search(run.shown(), std::regex("vesmarel-cli: Heavy: [0-9]+ % of 32,767 statics")))
        << run.shown();
    run.interrupt();
    EXPECT_EQ(run.exitCode(), 130);
}

// Lit to the end: the line says how long is left, and is cleared before the
// summary line.
TEST_F(LongLightRun, ClearsTheLineBeforeTheSummary) {
    OnTerminal run({"light", shorter(), "-o", output});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.readUntil(kProgressText)) << run.shown();
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(
        std::regex_search(run.shown(), std::regex("Shorter: [0-9]+ % of 32,767 statics, about [0-9]+ (s|min) left")))
        << run.shown();
    EXPECT_TRUE(std::regex_search(run.shown(), std::regex("\r +\rvesmarel-cli: wrote '"))) << run.shown();
}

// An error that comes once the progress line is shown starts on a line of
// its own. The save fails after the lighting: the test holds the lock that
// a save of a hard-linked file waits for, and takes the folder away while
// it does.
TEST_F(LongLightRun, EndsTheLineBeforeALateError) {
    const std::string folder = scratch.file("out");
    std::filesystem::create_directory(folder);
    const std::string target = folder + "/out.prj";
    build::writeFile(target, {1, 2, 3});
    std::filesystem::create_hard_link(target, folder + "/link.prj");
    const int held = open(target.c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    OnTerminal run({"light", shorter(), "-o", target});
    ASSERT_TRUE(run.started());
    const bool shown = run.readUntil(kProgressText);
    std::filesystem::remove_all(folder);
    close(held);
    ASSERT_TRUE(shown) << run.shown();
    EXPECT_EQ(run.exitCode(), 2);
    EXPECT_TRUE(std::regex_search(run.shown(), std::regex("\r +\rvesmarel-cli: cannot save '"))) << run.shown();
}

// Stopped once the progress line would long be due (the lighting, held for
// a line that is never shown, cannot end first): it must not have been
// shown, neither on the terminal nor in `errorFile`.
void expectNoProgress(OnTerminal& run, const std::string& errorFile) {
    ASSERT_TRUE(run.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    run.interrupt();
    const int code = run.exitCode();
    std::ifstream file(errorFile);
    const std::string errors((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string all = run.shown() + errors;
    EXPECT_EQ(code, 130) << all;
    EXPECT_EQ(all.find(kProgressText), std::string::npos) << all;
    EXPECT_NE(all.find("vesmarel-cli: stopped by SIGINT"), std::string::npos) << all;
}

TEST_F(LongLightRun, ShowsNoProgressWithQuiet) {
    OnTerminal run({"light", "-q", heavy(), "-o", output});
    expectNoProgress(run, "");
}

TEST_F(LongLightRun, ShowsNoProgressWhenStandardErrorIsNoTerminal) {
    const std::string errors = scratch.file("errors.txt");
    OnTerminal run({"light", heavy(), "-o", output}, errors);
    expectNoProgress(run, errors);
}

}  // namespace
}  // namespace vesmarel
