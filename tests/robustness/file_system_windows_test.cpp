// Saving and loading on Windows (under Wine in the tests): read-only
// attributes, files held open by another program, device names, folders,
// and paths near and beyond MAX_PATH.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "examples/example_project.h"
#include "project/file_io.h"
#include "project/loader.h"
#include "project/saver.h"
#include "tests/builder/named_cases.h"
#include "tests/builder/project_builder.h"
#include "tests/builder/temp_dir.h"
#include "tests/cli/run_program.h"

namespace vesmarel {
namespace {

using testing::filesIn;
using testing::PrintTo;
using testing::readFile;
using testing::runProgram;
using ::testing::StartsWith;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("in.prj"), examples::exampleProject());
        ASSERT_EQ(loadProject(dir.file("in.prj").c_str(), project), 0);
    }

    std::string save(const std::string& path) {
        std::string error;
        return saveProject(path.c_str(), project, &error) == 0 ? "" : error;
    }

    TempDir dir;
    Project project;
    const Bytes old = {'o', 'l', 'd'};
};

TEST_F(WindowsFiles, ReadOnlyAttributeIsRefused) {
    const std::string target = dir.file("t.prj");
    writeFile(target, old);
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(save(target), "cannot save '" + target + "': the file is read-only");
    EXPECT_EQ(readFile(target), old);
    EXPECT_TRUE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.prj", "t.prj"}));
}

TEST_F(WindowsFiles, FileHeldByAnotherProgramIsInUse) {
    const std::string target = dir.file("t.prj");
    writeFile(target, old);
    const HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string error = save(target);
    CloseHandle(held);
    EXPECT_EQ(error, "cannot save '" + target + "': the file is in use by another program");
    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.prj", "t.prj"}));
}

TEST_F(WindowsFiles, DeviceNameIsWrittenInto) {
    EXPECT_EQ(save("NUL"), "");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"in.prj"});
}

TEST_F(WindowsFiles, FolderAsInputOrTarget) {
    fs::create_directory(dir.path() / "d");
    std::string error;
    Project other;
    LoadReport report;
    EXPECT_EQ(loadProject(dir.file("d").c_str(), other, &report), kLoadCannotOpen);
    EXPECT_EQ(report.error, "cannot open '" + dir.file("d") + "': is a directory");
    EXPECT_EQ(save(dir.file("d")), "cannot save '" + dir.file("d") + "': is a directory");
    EXPECT_EQ(loadProject(dir.file("missing.prj").c_str(), other, &report), kLoadCannotOpen);
    EXPECT_EQ(report.error, "cannot open '" + dir.file("missing.prj") + "': no such file or folder");
}

// A folder whose path is `length` characters long, made one short step at a
// time through the wide functions.
std::string folderOfLength(const TempDir& dir, std::size_t length) {
    std::wstring path = L"\\\\?\\" + fs::absolute(dir.path()).wstring();
    std::string narrow = fs::absolute(dir.path()).string();
    while (narrow.size() < length) {
        const std::size_t step = std::min<std::size_t>(100, length - narrow.size() - 1);
        if (step == 0) break;
        const std::string name(step, 'f');
        path += L"\\" + std::wstring(name.begin(), name.end());
        narrow += "\\" + name;
        if (!CreateDirectoryW(path.c_str(), nullptr)) return {};
    }
    return narrow;
}

struct LongPathCase {
    std::string name;
    std::size_t folderLength;
};

class LongPath : public WindowsFiles, public ::testing::WithParamInterface<LongPathCase> {};

// Near MAX_PATH a temporary name beside the target would not fit a narrow
// path; beyond it only the wide functions reach the file.
TEST_P(LongPath, SavesAndLoads) {
    const std::string folder = folderOfLength(dir, GetParam().folderLength);
    ASSERT_FALSE(folder.empty()) << "cannot make the folder";
    const std::string target = folder + "\\t.prj";
    ASSERT_EQ(save(target), "");
    Project again;
    LoadReport report;
    ASSERT_EQ(loadProject(target.c_str(), again, &report), 0) << report.error;
    const auto r = runProgram(testing::hostPath(VESMAREL_CLI), {"check", target}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPath,
                         ::testing::Values(LongPathCase{"JustUnderMaxPath", MAX_PATH - 8},
                                           LongPathCase{"BeyondMaxPath", MAX_PATH + 60}),
                         testing::caseName);

}  // namespace
}  // namespace vesmarel
