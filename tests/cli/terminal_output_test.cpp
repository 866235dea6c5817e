// A page or picture that would go to standard output on a terminal is
// refused before any work, as a project is. Linux only: the pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder/project_builder.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

struct TerminalCase {
    const char* name;
    std::vector<std::string> args;  // after the program, "P" standing for a project
    const char* error;              // all of standard error
};

class OnATerminal : public ::testing::TestWithParam<TerminalCase> {
protected:
    void SetUp() override {
        build::ProjectBuilder b;
        b.room("Hall").addStatic({});
        build::writeFile(dir.file("p.prj"), b.build());
    }

    // Runs vesmarel-cli with standard output on a new pseudo-terminal and
    // standard error into a file; returns the exit code.
    int runWithOutputOnATerminal(std::vector<std::string> args, std::string& err) {
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return -1;
        const std::string errFile = dir.file("err");
        for (std::string& a : args) a = a == "P" ? dir.file("p.prj") : a;
        args.insert(args.begin(), VESMAREL_CLI);
        const pid_t child = fork();
        if (child == 0) {
            const int out = open(ptsname(terminal), O_WRONLY | O_NOCTTY);
            const int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || errFd < 0 || dup2(out, 1) < 0 || dup2(errFd, 2) < 0) _exit(126);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        close(terminal);
        std::ifstream in(errFile);
        err.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testing::TempDir dir;
};

TEST_P(OnATerminal, IsRefusedAndSaysHowToWriteAFile) {
    std::string err;
    const int code = runWithOutputOnATerminal(GetParam().args, err);
    if (code == -1) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(code, 2);
    EXPECT_EQ(err, GetParam().error);
}

#define REFUSED(what, example)                                                        \
    "vesmarel-cli: will not write " what " to a terminal: write a file with " example \
    ", or redirect standard "                                                         \
    "output\n"

INSTANTIATE_TEST_SUITE_P(
    Commands, OnATerminal,
    ::testing::Values(
        TerminalCase{"Report", {"report", "P"}, REFUSED("an HTML page", "-o report.html")},
        TerminalCase{"ReportOfTwo", {"report", "P", "P", "-o", "-"}, REFUSED("an HTML page", "-o report.html")},
        // Refused before the project is read: a missing one is not reported.
        TerminalCase{"ReportBeforeLoading", {"report", "missing.prj"}, REFUSED("an HTML page", "-o report.html")},
        TerminalCase{"Render", {"render", "P", "--room", "0"}, REFUSED("an SVG picture", "-o room.svg")},
        TerminalCase{
            "RenderToDash", {"render", "P", "--room", "Hall", "-o", "-"}, REFUSED("an SVG picture", "-o room.svg")}),
    testing::caseName);

#undef REFUSED

}  // namespace
}  // namespace vesmarel
