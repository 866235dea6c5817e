// What the Linux file system tests share: the program's folder and the
// project it is given (`OnDisk`), the user the cases "as a user" run as
// (nobody:nogroup, through setpriv), and running vesmarel-cli with its
// standard streams or a FIFO at the other end.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "examples/example_project.h"
#include "tests/project/file_system_test.h"

extern char** environ;

namespace vesmarel {

inline struct stat statOf(const std::string& path, bool follow = true) {
    struct stat st {};
    (follow ? ::stat : ::lstat)(path.c_str(), &st);
    return st;
}

inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Only root may make devices, give files to other users and run the program
// as nobody: elsewhere the tests that do are skipped ("not root").
inline bool runsAsRoot() { return ::geteuid() == 0; }

inline uid_t nobodyUid() { return ::getpwnam("nobody")->pw_uid; }
inline gid_t nogroupGid() { return ::getpwnam("nobody")->pw_gid; }

// Lighting changes every static of the example.
inline Bytes smallProject() { return examples::exampleProject(); }

// The program's folder and the project it is given, readable by anyone.
class OnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir.path().c_str(), 0755);
        input = dir.file("in.prj");
        writeFile(input, smallProject());
        ::chmod(input.c_str(), 0644);
        // What `light` writes, saved once where nothing is in the way.
        const auto r = run({"light", input, "-o", scratch.file("expected.prj")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        expected = readFile(scratch.file("expected.prj"));
        ASSERT_NE(expected, readFile(input));
    }

    testing::ProgramResult run(const std::vector<std::string>& args, bool asNobody = false) const {
        if (!asNobody) return runProgram(VESMAREL_CLI, args, outputs.path());
        std::vector<std::string> wrapped = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", VESMAREL_CLI};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return runProgram("/usr/bin/setpriv", wrapped, outputs.path());
    }

    TempDir dir;
    TempDir scratch;
    TempDir outputs;
    std::string input;
    Bytes expected;
    const Bytes old = {'o', 'l', 'd', '\n', 0, 1};
};

inline std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t length = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    value.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return value;
}

// Runs `args` with `in` as standard input and standard output into `out`.
inline int runWithStreams(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                          const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = {const_cast<char*>(VESMAREL_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, VESMAREL_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that writes `bytes` into the FIFO `path`, then zeros up to
// `length` bytes in all (or reads it whole into `copy`), so that the program
// at the other end does not wait for ever.
inline pid_t feedFifo(const std::string& path, const Bytes& bytes, std::size_t length = 0) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(1);
        static const char zeros[65536] = {};
        for (std::size_t done = bytes.size(); done < length;) {
            const ssize_t n = ::write(fd, zeros, std::min(sizeof zeros, length - done));
            if (n <= 0) _exit(1);
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    return child;
}

}  // namespace vesmarel
