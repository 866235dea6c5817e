// A save that fails at any stage (creating the temporary file, any write,
// flushing, syncing, closing, renaming) returns -1, leaves the target exactly
// as it was (or still absent) and leaves no temporary file behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "builder/project_builder.h"
#include "project/files/file_io.h"
#include "project/format/saver.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"
#include "ui/project_blocks.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace vesmarel {
namespace {

using build::ProjectBuilder;
using build::readFile;
using build::writeFile;
using testing::filesIn;
using testing::PrintTo;
using ::testing::StartsWith;
using testing::TempDir;

// The one stage that the hook refuses: its `occurrence`-th call (1-based).
struct Fault {
    const char* name;
    ReplaceStage stage;
    int occurrence;
};

Fault plannedFault;
int stageCalls = 0;
int faultsInjected = 0;

bool refusePlannedStage(ReplaceStage stage) {
    if (stage != plannedFault.stage || ++stageCalls != plannedFault.occurrence) return false;
    ++faultsInjected;
    return true;
}

// Saves are written in 1 MiB pieces: a grid of 25000 blocks (3.5 MB) makes four.
constexpr int kWrites = 4;

class SaveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ProjectBuilder b(31);
        b.room("big").grid(100, 250).addStatic({.kind = 16}).addObject(0x4100);
        b.emptySlot();
        b.textA("a").slot(1, "s");
        image = b.build();
        writeFile(dir.file("in.prj"), image);
        ASSERT_EQ(loadProjectAndProcessBlocks(dir.file("in.prj").c_str(), project), 0);
        ASSERT_GT(image.size(), (kWrites - 1) * std::size_t{1 << 20});
        ASSERT_LE(image.size(), kWrites * std::size_t{1 << 20});
    }
    void TearDown() override {
        setReplaceFaultHook(nullptr);
#ifdef _WIN32
        replaceExistingFilesUnderWine(false);
#endif
    }

    // The target holds these bytes before a save that is meant to fail.
    void writeOldTarget() { writeFile(target(), old); }
    std::string target() const { return dir.file("out.prj"); }

    TempDir dir;
    Project project;
    std::vector<std::uint8_t> image;
    const std::vector<std::uint8_t> old = {'o', 'l', 'd', 0, 1, 2};
};

struct FaultCase {
    Fault fault;
    bool targetExists;
    std::string name;
};

std::vector<FaultCase> faultCases() {
    const Fault faults[] = {
        {"Open", ReplaceStage::Open, 1},         {"FirstWrite", ReplaceStage::Write, 1},
        {"SecondWrite", ReplaceStage::Write, 2}, {"LastWrite", ReplaceStage::Write, kWrites},
        {"Flush", ReplaceStage::Flush, 1},       {"Sync", ReplaceStage::Sync, 1},
        {"Close", ReplaceStage::Close, 1},       {"Rename", ReplaceStage::Rename, 1},
    };
    std::vector<FaultCase> cases;
    for (const Fault& f : faults) {
        cases.push_back({f, true, std::string(f.name) + "OverExistingTarget"});
        cases.push_back({f, false, std::string(f.name) + "WithoutTarget"});
    }
    return cases;
}

class InjectedFault : public SaveFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(InjectedFault, LosesNothingAndLeavesNoTemporaryFile) {
    const FaultCase& c = GetParam();
    if (c.targetExists) writeOldTarget();
#ifdef _WIN32
    // Under Wine an existing file is written in place, where no temporary
    // file is closed and renamed: these are the stages of the replacement
    // that Windows itself makes of every existing target.
    replaceExistingFilesUnderWine(c.targetExists &&
                                  (c.fault.stage == ReplaceStage::Close || c.fault.stage == ReplaceStage::Rename));
#endif
    plannedFault = c.fault;
    stageCalls = 0;
    faultsInjected = 0;
    setReplaceFaultHook(refusePlannedStage);
    std::string error;
    const int result = saveProjectWithProcessBlocks(target().c_str(), project, &error);
    setReplaceFaultHook(nullptr);

    ASSERT_EQ(faultsInjected, 1) << "the save never reached that stage";
    EXPECT_EQ(result, -1);
    EXPECT_THAT(error, StartsWith("cannot save '" + target() + "': "));
    if (c.targetExists) {
        EXPECT_EQ(readFile(target()), old);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.prj", "out.prj"}));
    } else {
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"in.prj"});
    }

    // Nothing stays open or locked: the next save succeeds.
    ASSERT_EQ(saveProjectWithProcessBlocks(target().c_str(), project), 0);
    EXPECT_EQ(readFile(target()), image);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.prj", "out.prj"}));
}

INSTANTIATE_TEST_SUITE_P(EveryStage, InjectedFault, ::testing::ValuesIn(faultCases()), testing::caseName);

// Failures that the file system itself gives, without the hook.
struct PathCase {
    const char* name;
    const char* target;         // inside the test's folder
    void (*prepare)(TempDir&);  // makes what the path runs into
};

const PathCase kRefusedPaths[] = {
    {"FolderDoesNotExist", "missing/out.prj", [](TempDir&) {}},
    {"FolderIsAFile", "file/out.prj",
     [](TempDir& d) {
         writeFile(d.file("file"), {1, 2, 3});
     }},
    {"TargetIsAFolder", "folder",
     [](TempDir& d) {
         std::filesystem::create_directory(d.path() / "folder");
         writeFile(d.file("folder/inside"), {4, 5});
     }},
};

class RefusedPath : public SaveFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(RefusedPath, FailsAndChangesNothing) {
    GetParam().prepare(dir);
    const auto before = filesIn(dir.path());
    const std::string path = dir.file(GetParam().target);
    std::string error;
    EXPECT_EQ(saveProjectWithProcessBlocks(path.c_str(), project, &error), -1);
    EXPECT_THAT(error, StartsWith("cannot save '" + path + "': "));
    EXPECT_EQ(filesIn(dir.path()), before);
    if (std::filesystem::is_directory(dir.path() / "folder")) {
        EXPECT_EQ(filesIn(dir.path() / "folder"), std::vector<std::string>{"inside"});
    }
    if (std::filesystem::is_regular_file(dir.path() / "file")) {
        EXPECT_EQ(readFile(dir.file("file")), (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystem, RefusedPath, ::testing::ValuesIn(kRefusedPaths), testing::caseName);

#ifdef _WIN32
// Another program holds the target open without sharing it: the rename over
// it is refused, and the temporary file goes.
TEST_F(SaveFixture, TargetHeldOpenByAnotherProgramFailsAndLosesNothing) {
    writeOldTarget();
    const HANDLE held = CreateFileA(target().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string error;
    const int result = saveProjectWithProcessBlocks(target().c_str(), project, &error);
    CloseHandle(held);
    EXPECT_EQ(result, -1);
    EXPECT_THAT(error, StartsWith("cannot save '" + target() + "': "));
    EXPECT_EQ(readFile(target()), old);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.prj", "out.prj"}));
}
#else
// A real write failure part-way: a child process may write files of at most
// 1 MiB (RLIMIT_FSIZE; the write then fails with EFBIG instead of raising
// SIGXFSZ), so the system refuses the second piece of the save.
TEST_F(SaveFixture, FileSizeLimitFailsTheSaveAndLosesNothing) {
    writeOldTarget();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        std::string error;
        const int result = saveProjectWithProcessBlocks(target().c_str(), project, &error);
        _exit(result == -1 && error.find("the file is too large") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with EFBIG";
    EXPECT_EQ(readFile(target()), old);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.prj", "out.prj"}));
}
#endif

}  // namespace
}  // namespace vesmarel
