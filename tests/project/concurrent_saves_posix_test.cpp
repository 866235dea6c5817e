// Saves of one project at the same time on Linux wait for each other: the
// project is always one run's whole output.
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bench/big_project.h"
#include "tests/project/file_system_posix_fixture.h"

namespace vesmarel {
namespace {

using bench::bigProject;

// Two saves into one hard-linked project at once: each writes in place, one
// after the other, so that the project is always one run's whole output.
TEST(Concurrent, InPlaceSavesOfOneHardLinkedProjectGiveOneWholeOutput) {
    TempDir in, d;
    const std::string sources[] = {in.file("a.prj"), in.file("b.prj")};
    writeFile(sources[0], bigProject(3));
    writeFile(sources[1], bigProject(6));
    const std::string target = d.file("t.prj");
    const auto start = [&](const std::string& source) {
        pid_t child = -1;
        const char* argv[] = {VESMAREL_CLI, "light", source.c_str(), "-o", target.c_str(), "-q", nullptr};
        posix_spawn(&child, VESMAREL_CLI, nullptr, nullptr, const_cast<char**>(argv), environ);
        return child;
    };
    const auto finish = [](pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    Bytes outputs[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(finish(start(sources[i])));
        outputs[i] = readFile(target);
    }
    ASSERT_NE(outputs[0], outputs[1]);
    fs::create_hard_link(target, d.path() / "other.prj");

    for (int pair = 0; pair < 40; ++pair) {
        writeFile(target, smallProject());
        const pid_t first = start(sources[0]);
        const pid_t second = start(sources[1]);
        EXPECT_TRUE(finish(first));
        EXPECT_TRUE(finish(second));
        const Bytes now = readFile(target);
        ASSERT_TRUE(now == outputs[0] || now == outputs[1]) << "pair " << pair << ": " << now.size() << " bytes";
        EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"other.prj", "t.prj"}));
    }
}

}  // namespace
}  // namespace vesmarel
