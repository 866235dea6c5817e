// vesmarel-cli end to end where its output cannot go where it should, and
// where names are ones that messages and JSON must still carry: a full
// device, a closed stream, a reader gone, names with a newline or bytes that
// are not UTF-8. Linux file names and devices.
#ifndef _WIN32

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "builder/project_builder.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/named_cases.h"

namespace vesmarel {
namespace {

using testing::asString;
using testing::caseName;
using testing::Cli;
using ::testing::HasSubstr;
using testing::PrintTo;
using testing::ProgramResult;
using testing::sampleProject;

enum class Stream { Out = STDOUT_FILENO, Err = STDERR_FILENO };
enum class Broken { Full, Closed };

void PrintTo(Broken how, std::ostream* os) { *os << (how == Broken::Full ? "/dev/full" : "closed"); }

struct Spawned {
    int status = 0;        // as waitpid gives it
    std::string captured;  // the other of standard output and standard error
};

// Runs the executable with `actions` set up for its standard streams, and
// standard input empty; returns its wait status.
int spawnAndWait(const std::vector<std::string>& args, posix_spawn_file_actions_t& actions) {
    std::vector<std::string> storage = {VESMAREL_CLI};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A reader that is gone ends the run by SIGPIPE whatever this process does with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (failed == 0) waitpid(pid, &status, 0);
    return status;
}

// Runs the executable with `stream` on /dev/full or closed, and the other
// output stream captured.
Spawned runWithBroken(const std::vector<std::string>& args, Stream stream, Broken how, const std::string& capture) {
    const int broken = static_cast<int>(stream);
    const int other = stream == Stream::Out ? STDERR_FILENO : STDOUT_FILENO;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (how == Broken::Full) {
        posix_spawn_file_actions_addopen(&actions, broken, "/dev/full", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addclose(&actions, broken);
    }
    posix_spawn_file_actions_addopen(&actions, other, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Spawned result;
    result.status = spawnAndWait(args, actions);
    result.captured = asString(build::readFile(capture));
    return result;
}

// Projects of the test: {P} the sample, {Q} one that differs from it, {O} a
// file to write.
class CliOutput : public Cli {
protected:
    std::vector<std::string> withPaths(std::vector<std::string> args) {
        const std::string p = project("p.prj", sampleProject());
        const std::string q = project("q.prj", sampleProject(3));
        for (std::string& arg : args) {
            if (arg == "{P}") arg = p;
            if (arg == "{Q}") arg = q;
            if (arg == "{O}") arg = dir.file("out.prj");
        }
        return args;
    }
    std::string capture() const { return scratch.file("captured"); }
};

struct OutputCase {
    const char* name;
    std::vector<std::string> args;
};

std::string caseAndHow(const ::testing::TestParamInfo<std::tuple<OutputCase, Broken>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Broken::Full ? "Full" : "Closed");
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// ---- standard output that cannot be written

class CliStandardOutput : public CliOutput, public ::testing::WithParamInterface<std::tuple<OutputCase, Broken>> {};

TEST_P(CliStandardOutput, FailsWithTheReason) {
    const auto& [c, how] = GetParam();
    const Spawned r = runWithBroken(withPaths(c.args), Stream::Out, how, capture());
    EXPECT_EQ(exitCodeOf(r.status), 2);
    EXPECT_EQ(r.captured, std::string("vesmarel-cli: cannot write standard output: ") +
                              (how == Broken::Full ? "no space left on the device" : "bad file descriptor") + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliStandardOutput,
    ::testing::Combine(
        ::testing::Values(OutputCase{"List", {"list", "{P}"}}, OutputCase{"ListJson", {"list", "{P}", "--json"}},
                          OutputCase{"Check", {"check", "{P}"}}, OutputCase{"CheckJson", {"check", "{P}", "--json"}},
                          OutputCase{"LightChanges", {"light", "{P}", "-o", "{O}", "--changes", "-q"}},
                          OutputCase{"LightJson", {"light", "{P}", "-o", "{O}", "--json", "-q"}},
                          OutputCase{"LightProject", {"light", "{P}", "-o", "-"}},
                          OutputCase{"Render", {"render", "{P}", "--room", "0"}},
                          OutputCase{"Diff", {"diff", "{P}", "{Q}", "-q"}}, OutputCase{"Help", {"--help"}}),
        ::testing::Values(Broken::Full, Broken::Closed)),
    caseAndHow);

// ---- standard error that cannot be written: nobody to tell, but the run
// fails

class CliStandardError : public CliOutput, public ::testing::WithParamInterface<std::tuple<OutputCase, Broken>> {};

TEST_P(CliStandardError, FailsTheRun) {
    const auto& [c, how] = GetParam();
    EXPECT_EQ(exitCodeOf(runWithBroken(withPaths(c.args), Stream::Err, how, capture()).status), 2);
}

INSTANTIATE_TEST_SUITE_P(Commands, CliStandardError,
                         ::testing::Combine(::testing::Values(OutputCase{"LightSummary", {"light", "{P}", "-o", "{O}"}},
                                                              OutputCase{"DiffSummary", {"diff", "{P}", "{P}"}}),
                                            ::testing::Values(Broken::Full, Broken::Closed)),
                         caseAndHow);

// A reader that goes away ends the run as it ends cat: by SIGPIPE.
TEST_F(CliOutput, AProjectIntoAPipeWithoutReaderEndsBySigpipe) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, capture().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int status = spawnAndWait(withPaths({"light", "{P}", "-o", "-"}), actions);
    close(ends[1]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

// ---- names in JSON that are not UTF-8

class CliJsonName : public Cli, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(CliJsonName, ShowsTheBytesThatAreNotUtf8AsReplacementCharacters) {
    const std::string name = project("caf\xE9.prj", sampleProject());
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        if (arg == "{N}") arg = name;
    }
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(nlohmann::json::accept(r.out)) << r.out;
    EXPECT_THAT(r.out, HasSubstr("caf\uFFFD.prj\""));
}

INSTANTIATE_TEST_SUITE_P(Commands, CliJsonName,
                         ::testing::Values(OutputCase{"List", {"list", "{N}", "{N}", "--json"}},
                                           OutputCase{"Check", {"check", "{N}", "--json"}},
                                           OutputCase{"LightInPlace", {"light", "{N}", "-i", "--json"}},
                                           OutputCase{"Diff", {"diff", "{N}", "{N}", "--json"}}),
                         caseName);

// ---- names with a newline in one-line messages

struct NewlineCase {
    const char* name;
    std::vector<std::string> args;  // {N}: a project named "a\nb.prj", {P}: "p.prj", {D}: a folder
    const char* shown;              // what standard error shows of the name
    std::size_t lines;              // on standard error
};

class CliNewlineName : public Cli, public ::testing::WithParamInterface<NewlineCase> {};

TEST_P(CliNewlineName, IsEscapedSoThatEachMessageKeepsToOneLine) {
    const NewlineCase& c = GetParam();
    const std::string newline = project("a\nb.prj", sampleProject(2));
    const std::string plain = project("p.prj", sampleProject());
    std::filesystem::create_directory(dir.file("svg"));
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "{N}") arg = newline;
        if (arg == "{P}") arg = plain;
        if (arg == "{D}") arg = dir.file("svg");
    }
    const ProgramResult r = run(args);
    EXPECT_THAT(r.err, HasSubstr(c.shown));
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n')), c.lines) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CliNewlineName,
    ::testing::Values(NewlineCase{"LightWrote", {"light", "{P}", "-o", "{N}"}, "a\\nb.prj': ", 1},
                      NewlineCase{"LightBackup", {"light", "{N}", "-i", "--backup"}, "a\\nb.prj~'", 1},
                      NewlineCase{"RoomsError", {"light", "{P}", "-o", "{N}", "--rooms", "Hall\nx"}, "'Hall\\nx'", 1},
                      NewlineCase{"EmptyRoomItem", {"light", "{P}", "-o", "{N}", "--rooms", "\n,,"}, "'\\n,,'", 1},
                      NewlineCase{"Diff", {"diff", "{N}", "{P}"}, "a\\nb.prj' and '", 1},
                      NewlineCase{"CheckNotWellFormed", {"check", "{N}"}, "a\\nb.prj' is not well-formed", 1},
                      NewlineCase{"RenderEmptySlot", {"render", "{N}", "--room", "1"}, "a\\nb.prj': --room", 1},
                      NewlineCase{"UnknownCommand", {"re\nlight", "{P}"}, "'re\\nlight'", 1},
                      NewlineCase{"UnknownOption", {"list", "{P}", "--co\nlour"}, "'--co\\nlour'", 1},
                      NewlineCase{"RoomNotANumber", {"render", "{P}", "--room", "1\n2"}, "'1\\n2'", 1},
                      NewlineCase{
                          "RenderIntoAFolder", {"render", "{N}", "{P}", "--room", "0", "-o", "{D}"}, "a\\nb.svg'", 3}),
    caseName);

}  // namespace
}  // namespace vesmarel

#endif
