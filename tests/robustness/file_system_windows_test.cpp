// Saving and loading on Windows (under Wine in the tests): read-only
// attributes, files held open by another program, device names, folders,
// and paths near and beyond MAX_PATH.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "examples/example_project.h"
#include "lighting/process_wide.h"
#include "project/file_io.h"
#include "project/saver.h"
#include "tests/robustness/file_system_test.h"

namespace vesmarel {
namespace {

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("in.prj"), examples::exampleProject());
        ASSERT_EQ(loadProjectAndProcessBlocks(dir.file("in.prj").c_str(), project), 0);
    }

    std::string save(const std::string& path) {
        std::string error;
        return saveProjectWithProcessBlocks(path.c_str(), project, &error) == 0 ? "" : error;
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
    EXPECT_EQ(loadProjectAndProcessBlocks(dir.file("d").c_str(), other, &report), kLoadCannotOpen);
    EXPECT_EQ(report.error, "cannot open '" + dir.file("d") + "': is a directory");
    EXPECT_EQ(save(dir.file("d")), "cannot save '" + dir.file("d") + "': is a directory");
    EXPECT_EQ(loadProjectAndProcessBlocks(dir.file("missing.prj").c_str(), other, &report), kLoadCannotOpen);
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

std::wstring wideLongPath(const std::string& path) { return L"\\\\?\\" + std::wstring(path.begin(), path.end()); }

// The names in a folder that may be longer than MAX_PATH.
std::vector<std::string> filesInLongFolder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((wideLongPath(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(name.begin(), name.end());
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Near MAX_PATH a temporary name beside the target would not fit a narrow
// path; beyond it only the wide functions reach the file. Replacing a file
// in a folder longer than GetTempFileNameW allows (MAX_PATH - 14) fails or
// crashes inside Wine's ReplaceFileW, which makes a temporary file of its own.
TEST_P(LongPath, SavesReplacesAndLoads) {
    const std::string folder = folderOfLength(dir, GetParam().folderLength);
    ASSERT_FALSE(folder.empty()) << "cannot make the folder";
    const std::string target = folder + "\\t.prj";
    ASSERT_EQ(save(target), "");
    const std::wstring wideTarget = wideLongPath(target);
    ASSERT_TRUE(SetFileAttributesW(wideTarget.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(save(target), "") << "replacing it";
    EXPECT_TRUE(GetFileAttributesW(wideTarget.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(filesInLongFolder(folder), std::vector<std::string>{"t.prj"});

    Project again;
    LoadReport report;
    ASSERT_EQ(loadProjectAndProcessBlocks(target.c_str(), again, &report), 0) << report.error;
    const auto r = runProgram(testing::hostPath(VESMAREL_CLI), {"check", target}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPath,
                         ::testing::Values(LongPathCase{"Folder240", 240}, LongPathCase{"Folder245", 245},
                                           LongPathCase{"Folder246", 246},
                                           LongPathCase{"JustUnderMaxPath", MAX_PATH - 8},
                                           LongPathCase{"Folder254", 254},
                                           LongPathCase{"BeyondMaxPath", MAX_PATH + 60}),
                         testing::caseName);

// ---- interruptions

// Ctrl-C while a save runs: the console control handler removes the
// temporary file of a replacement, and lets an in-place write end before the
// program does, so that neither the target nor a copy is left half done. A
// child process (this program, running the test below) saves alone in a
// console of its own and sends that console Ctrl-C inside its second write.
struct ControlCase {
    std::string name;
    bool hardLinked;
};

constexpr const char* kChildFolder = "VESMAREL_CONTROL_CHILD_FOLDER";
constexpr const char* kChildHardLinked = "VESMAREL_CONTROL_CHILD_LINKED";

// Sends Ctrl-C, then holds the save: for ever in a replacement (only the
// handler can end the program), for a moment in an in-place write (which
// the handler waits for).
bool interruptSecondWrite(ReplaceStage stage) {
    static int writes = 0;
    if (stage != ReplaceStage::Write || ++writes != 2) return false;
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return true;
    Sleep(std::getenv(kChildHardLinked) ? 1000 : INFINITE);
    return false;
}

// Runs only as the child of ConsoleControl.
TEST(ConsoleControlChild, SavesUntilInterrupted) {
    const char* folder = std::getenv(kChildFolder);
    if (!folder) GTEST_SKIP() << "the child of ConsoleControl";
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    Project project;
    ASSERT_EQ(loadProjectAndProcessBlocks((std::string(folder) + "\\..\\big.prj").c_str(), project), 0);
    setReplaceFaultHook(interruptSecondWrite);
    saveProjectWithProcessBlocks((std::string(folder) + "\\t.prj").c_str(), project);
}

class ConsoleControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ConsoleControl, LeavesTheTargetWholeAndNothingElse) {
    TempDir dir;
    ProjectBuilder b(9);
    b.room("big").grid(100, 250);
    const Bytes image = b.build();
    writeFile(dir.file("big.prj"), image);
    fs::create_directory(dir.path() / "out");
    const Bytes old = {'o', 'l', 'd'};
    writeFile(dir.file("out\\t.prj"), old);
    if (GetParam().hardLinked) fs::create_hard_link(dir.path() / "out" / "t.prj", dir.path() / "out" / "other.prj");

    SetEnvironmentVariableA(kChildFolder, dir.file("out").c_str());
    SetEnvironmentVariableA(kChildHardLinked, GetParam().hardLinked ? "1" : nullptr);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=ConsoleControlChild.*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableA(kChildFolder, nullptr);
    SetEnvironmentVariableA(kChildHardLinked, nullptr);
    ASSERT_TRUE(started);
    const DWORD waited = WaitForSingleObject(child.hProcess, 20000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 1);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "Ctrl-C did not end the child";

    if (GetParam().hardLinked) {
        EXPECT_EQ(readFile(dir.file("out\\t.prj")), image);
        EXPECT_EQ(filesIn(dir.path() / "out"), (std::vector<std::string>{"other.prj", "t.prj"}));
    } else {
        EXPECT_EQ(readFile(dir.file("out\\t.prj")), old);
        EXPECT_EQ(filesIn(dir.path() / "out"), std::vector<std::string>{"t.prj"});
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, ConsoleControl,
                         ::testing::Values(ControlCase{"Replacement", false}, ControlCase{"InPlace", true}),
                         testing::caseName);

}  // namespace
}  // namespace vesmarel
