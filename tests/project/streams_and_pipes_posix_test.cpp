// Standard streams, FIFOs, terminals and pipes named through /dev/stdout or
// /dev/fd/N, as inputs and outputs of vesmarel-cli on Linux.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/project/file_system_posix_fixture.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

using ::testing::HasSubstr;

// The forked child blocks in open until a writer opens the FIFO, copies everything it reads into
// `copy` until end of file, then calls _exit so that none of the test process's exit handlers run
// in the child.
pid_t drainFifo(const std::string& path, const std::string& copy) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(path.c_str(), O_RDONLY);
        const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[65536];
        for (ssize_t n; in >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0;) (void)!::write(out, buffer, n);
        _exit(0);
    }
    return child;
}

// runWithStreams opens `input` as standard input and `out` and `err` as standard output and
// standard error; "-" makes the program use those streams instead of named files.
TEST_F(OnDisk, StandardInputAndOutputAsDash) {
    const std::string out = dir.file("out"), err = dir.file("err");
    ASSERT_EQ(runWithStreams({"light", "-", "-o", "-"}, input, out, err), 0) << textOf(readFile(err));
    EXPECT_EQ(readFile(out), expected);
    EXPECT_THAT(textOf(readFile(err)), StartsWith("vesmarel-cli: wrote standard output: 6 rooms lit"));

    // `check` reads its input once, so a stream can be checked.
    ASSERT_EQ(runWithStreams({"check", "-"}, input, out, err), 0) << textOf(readFile(err));
    EXPECT_THAT(textOf(readFile(out)), StartsWith("standard input is well-formed: "));
    EXPECT_THAT(textOf(readFile(out)), HasSubstr("a re-save is byte-identical"));

    // Room 0 is rendered as an SVG picture onto standard output.
    ASSERT_EQ(runWithStreams({"render", "-", "--room", "0", "-o", "-"}, input, out, err), 0);
    EXPECT_THAT(textOf(readFile(out)), HasSubstr("<svg"));
}

TEST_F(OnDisk, LightWillNotWriteAProjectToATerminal) {
    // grantpt and unlockpt must succeed before the terminal named by ptsname can be opened; the
    // test is skipped where no pseudo-terminal is available.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    const std::string err = dir.file("err");
    // Standard output is the terminal, so the save is refused with exit code 2 before anything is
    // written.
    EXPECT_EQ(runWithStreams({"light", input, "-o", "-"}, input, ::ptsname(terminal), err), 2);
    ::close(terminal);
    EXPECT_EQ(textOf(readFile(err)),
              "vesmarel-cli: will not write a project to a terminal: redirect standard output to a file or a pipe\n");
}

TEST_F(OnDisk, FifoBothWays) {
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    // The reader is started first: without it, the program's open of the FIFO for writing would
    // block for ever.
    const pid_t reader = drainFifo(dir.file("fifo"), dir.file("copy"));
    auto r = run({"light", input, "-o", dir.file("fifo")});
    ::waitpid(reader, nullptr, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("copy")), expected);
    // The FIFO must still be a FIFO, not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(statOf(dir.file("fifo")).st_mode));

    const pid_t writer = feedFifo(dir.file("fifo"), expected);
    r = run({"check", dir.file("fifo")});
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("a re-save is byte-identical"));
}

// -o /dev/stdout, /dev/fd/N and a process substitution (>(cmd), which is
// /dev/fd/N) name a pipe through a link in /proc whose text names no file:
// they are written into, as devices are. The program runs with standard
// output and descriptor 3 as pipes that this test reads.
struct PipeCase {
    std::string name;
    std::vector<std::string> args;  // "IN" stands for the project
    int fd;                         // the pipe read: 1 or 3
    bool svg;                       // a picture, not the lit project
};

// OnDisk provides `input` and `expected`; each PipeCase says which descriptor the pipe becomes.
class OutputIntoAPipe : public OnDisk, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(OutputIntoAPipe, WritesIntoThePipe) {
    std::vector<std::string> args = GetParam().args;
    // "IN" is a placeholder because the input path is only known once the fixture's SetUp has run.
    std::replace(args.begin(), args.end(), std::string("IN"), input);
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], GetParam().fd);
    // When the pipe is descriptor 3, standard output goes to /dev/null, so only the named
    // descriptor reaches the pipe.
    if (GetParam().fd != 1) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = {const_cast<char*>(VESMAREL_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, VESMAREL_CLI, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[1]);
    Bytes received;
    char buffer[65536];
    // The pipe is drained before waitpid, because a child that writes more than the pipe can hold
    // would block, and both processes would wait for ever.
    for (ssize_t n; (n = ::read(pipes[0], buffer, sizeof buffer)) > 0;)
        received.insert(received.end(), buffer, buffer + n);
    ::close(pipes[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << textOf(readFile(dir.file("err")));
    if (GetParam().svg) {
        EXPECT_THAT(textOf(received), HasSubstr("<svg"));
    } else {
        EXPECT_EQ(received, expected);
    }
}

// Each case's descriptor matches the path it names: /dev/stdout uses 1, and /dev/fd/3 and
// /proc/self/fd/3 use 3.
INSTANTIATE_TEST_SUITE_P(
    Paths, OutputIntoAPipe,
    ::testing::Values(PipeCase{"LightToDevStdout", {"light", "IN", "-o", "/dev/stdout"}, 1, false},
                      PipeCase{"LightToDevFd", {"light", "IN", "-o", "/dev/fd/3"}, 3, false},
                      PipeCase{"LightToProcSelfFd", {"light", "IN", "-o", "/proc/self/fd/3"}, 3, false},
                      PipeCase{"RenderToDevStdout", {"render", "IN", "--room", "0", "-o", "/dev/stdout"}, 1, true}),
    testing::caseName);

}  // namespace
}  // namespace vesmarel
