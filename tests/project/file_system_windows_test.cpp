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
#include "project/files/file_io.h"
#include "project/files/file_owner.h"
#include "project/format/saver.h"
#include "tests/project/file_system_test.h"
#include "tests/support/platform.h"
#include "tests/support/unix_under_wine.h"
#include "ui/project_blocks.h"

namespace vesmarel {
namespace {

using testing::unixPath;
using testing::unixShell;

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

// An existing target replaced with ReplaceFileW, the save that Windows itself
// runs for every existing project (under Wine only when the tests ask for
// it): the new bytes, the target's attributes kept, a read-only target or
// one that another program holds refused, and nothing left beside it.
struct ReplacedCase {
    std::string name;
    DWORD attributes;    // given to the target
    bool heldElsewhere;  // another program has it open, sharing nothing
    std::string failure;
};

class ReplacedAsOnWindows : public WindowsFiles, public ::testing::WithParamInterface<ReplacedCase> {
protected:
    void SetUp() override {
        WindowsFiles::SetUp();
        // What the save writes, as a new file.
        ASSERT_EQ(save(dir.file("saved.prj")), "");
        replaceExistingFilesUnderWine(true);
    }
    void TearDown() override { replaceExistingFilesUnderWine(false); }
};

TEST_P(ReplacedAsOnWindows, KeepsAttributesOrRefusesAndLeavesNothing) {
    const ReplacedCase& c = GetParam();
    const std::string target = dir.file("t.prj");
    writeFile(target, old);
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), c.attributes));
    UniqueHandle held(c.heldElsewhere ? CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                                      : INVALID_HANDLE_VALUE);
    ASSERT_EQ(static_cast<bool>(held), c.heldElsewhere);
    const std::string error = save(target);
    held.reset();
    if (c.failure.empty()) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(readFile(target), readFile(dir.file("saved.prj")));
    } else {
        EXPECT_EQ(error, "cannot save '" + target + "': " + c.failure);
        EXPECT_EQ(readFile(target), old);
    }
    // Wine gives every file the archive attribute.
    EXPECT_EQ(GetFileAttributesA(target.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE, c.attributes & ~FILE_ATTRIBUTE_ARCHIVE);
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.prj", "saved.prj", "t.prj"}));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ReplacedAsOnWindows,
    ::testing::Values(ReplacedCase{"Plain", FILE_ATTRIBUTE_ARCHIVE, false, ""},
                      ReplacedCase{"HiddenAndSystem", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, ""},
                      ReplacedCase{"ReadOnly", FILE_ATTRIBUTE_READONLY, false, "the file is read-only"},
                      ReplacedCase{"HeldByAnotherProgram", FILE_ATTRIBUTE_ARCHIVE, true,
                                   "the file is in use by another program"}),
    testing::caseName);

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

// ---- names given to light -i

// A bare name, or a path with "/", as the README's own examples give them:
// saved in place, with the backup beside it.
struct InPlaceNameCase {
    std::string name;
    std::string project;  // relative to the folder the program runs in
    bool backup;
};

class NameGivenToLight : public WindowsFiles, public ::testing::WithParamInterface<InPlaceNameCase> {};

TEST_P(NameGivenToLight, IsSavedInPlace) {
    const InPlaceNameCase& c = GetParam();
    fs::create_directory(dir.path() / "sub");
    const Bytes original = readFile(dir.file("in.prj"));
    writeFile(dir.file(c.project), original);
    std::vector<std::string> args = {"light", c.project, "-i"};
    if (c.backup) args.push_back("--backup");
    // The program runs in the folder, as the test does meanwhile.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const TempDir scratch;
    const auto r = runProgram(testing::hostPath(VESMAREL_CLI), args, scratch.path());
    fs::current_path(previous);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(readFile(dir.file(c.project)), original);
    if (c.backup) {
        EXPECT_EQ(readFile(dir.file(c.project + "~")), original);
    } else {
        EXPECT_FALSE(fs::exists(dir.path() / (c.project + "~")));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, NameGivenToLight,
                         ::testing::Values(InPlaceNameCase{"BareName", "a.prj", false},
                                           InPlaceNameCase{"PathWithASlash", "sub/a.prj", false},
                                           InPlaceNameCase{"BareNameWithABackup", "a.prj", true}),
                         testing::caseName);

// ---- what only Wine shows: Unix links, modes and locks

// Under Wine a save follows Unix symbolic links as on Linux, or refuses the
// save rather than remove anything, and keeps a replaced file's Unix mode.
struct UnixCase {
    std::string name;
    std::string prepare;  // shell commands in the folder, which holds in.prj
    std::string target;   // saved to, in the folder
    std::string failure;  // the reason, or empty
    std::string check;    // shell commands whose output must be `shows`
    std::string shows;
    std::size_t folderLength = 0;  // for a folder longer than MAX_PATH
};

class UnixFilesUnderWine : public WindowsFiles, public ::testing::WithParamInterface<UnixCase> {};

TEST_P(UnixFilesUnderWine, KeepTheirPromises) {
    if (!testing::runsUnderWine()) GTEST_SKIP() << "only under Wine";
    const UnixCase& c = GetParam();
    const std::string folder = c.folderLength ? folderOfLength(dir, c.folderLength) : dir.path().string();
    ASSERT_FALSE(folder.empty());
    std::string unixFolder = unixPath(dir.path().string());
    for (const char ch : folder.substr(fs::absolute(dir.path()).string().size())) unixFolder += ch == '\\' ? '/' : ch;
    ASSERT_FALSE(unixFolder.empty()) << "Wine cannot name the folder";
    // Wine cannot remove a link that names no file, and the folder's removal
    // would wait for ever.
    struct LinksRemoved {
        std::string folder;
        ~LinksRemoved() { unixShell(folder, "find . -type l -delete"); }
    } linksRemoved{unixFolder};
    if (c.folderLength) {
        ASSERT_TRUE(CopyFileW((L"\\\\?\\" + fs::absolute(dir.file("in.prj")).wstring()).c_str(),
                              (L"\\\\?\\" + fs::absolute(folder + "\\in.prj").wstring()).c_str(), FALSE));
    }
    ASSERT_EQ(unixShell(unixFolder, c.prepare), "");
    const std::string target = folder + "\\" + c.target;
    const std::string error = save(target);
    if (c.failure.empty()) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_EQ(error, "cannot save '" + target + "': " + c.failure);
    }
    EXPECT_EQ(unixShell(unixFolder, c.check), c.shows);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnixFilesUnderWine,
    ::testing::Values(
        UnixCase{"SymbolicLinkIsFollowed", "echo old > real.prj && chmod 600 real.prj && ln -s real.prj link.prj",
                 "link.prj", "", "readlink link.prj; stat -c %a real.prj; cmp -s real.prj in.prj && echo saved; ls",
                 "real.prj\n600\nsaved\nin.prj\nlink.prj\nreal.prj"},
        UnixCase{"DanglingSymbolicLinkIsRefused", "ln -s new.prj link.prj", "link.prj",
                 "it is a symbolic link to a file that does not exist", "readlink link.prj; ls",
                 "new.prj\nin.prj\nlink.prj"},
        UnixCase{"PrivateModeKept", "echo old > t.prj && chmod 600 t.prj", "t.prj", "",
                 "stat -c %a t.prj; cmp -s t.prj in.prj && echo saved", "600\nsaved"},
        UnixCase{"GroupModeKept", "cp in.prj t.prj && chmod 640 t.prj", "t.prj", "", "stat -c %a t.prj", "640"},
        UnixCase{"ModeKeptInAFolderLongerThanMaxPath", "cp in.prj t.prj && chmod 644 t.prj", "t.prj", "",
                 "stat -c %a t.prj; ls", "644\nin.prj\nt.prj", MAX_PATH + 20}),
    testing::caseName);

// A save holds a lock on what it writes (LockFileEx, which Wine makes a
// POSIX record lock): on its temporary file until the file has the
// target's name, so that a Linux save in the same folder leaves it alone,
// and on an in-place target for the whole write. Seen from this process
// through another handle, and from Linux (Python's lockf) as the Linux
// clean-up sees it.
struct LockCase {
    std::string name;
    bool inPlace;        // an existing target; or else a new one, through a temporary file
    ReplaceStage stage;  // when the locks are looked at
};

class LockedWhileSaving : public WindowsFiles, public ::testing::WithParamInterface<LockCase> {};

std::string lockedFolder;
bool lockedInPlace = false;
ReplaceStage lockedStage = ReplaceStage::Open;
bool lockSeen = false;
std::string lockSeenByLinux;

// What the save holds at the stage: the target, or the temporary file.
std::string heldFile() {
    for (const std::string& name : filesIn(lockedFolder)) {
        if (lockedInPlace ? name == "t.prj" : name.ends_with(kTemporarySuffix)) return lockedFolder + "\\" + name;
    }
    return {};
}

bool lookAtTheLocks(ReplaceStage stage) {
    if (stage != lockedStage) return false;
    lockedStage = ReplaceStage::Restore;  // once
    const std::string held = heldFile();
    const UniqueHandle other(CreateFileA(held.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;  // the temporary file's lock lies at 2^62
    lockSeen = other && !LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    const std::string name = held.substr(held.find_last_of('\\') + 1);
    lockSeenByLinux = unixShell(unixPath(lockedFolder),
                                "python3 -c \\\"import fcntl, sys; f = open(sys.argv[1], 'rb'); fcntl.lockf(f, "
                                "fcntl.LOCK_SH | fcntl.LOCK_NB)\\\" '" +
                                    name + "' 2>/dev/null && echo free || echo held");
    return false;
}

TEST_P(LockedWhileSaving, AsLinuxSees) {
    if (!testing::runsUnderWine()) GTEST_SKIP() << "only under Wine";
    const std::string python = unixShell(unixPath(dir.path().string()), "command -v python3 >/dev/null && echo yes");
    if (python != "yes") GTEST_SKIP() << "python3 is needed to look at locks from Linux";
    lockedFolder = dir.path().string();
    lockedInPlace = GetParam().inPlace;
    lockedStage = GetParam().stage;
    lockSeen = false;
    lockSeenByLinux.clear();
    if (lockedInPlace) writeFile(dir.file("t.prj"), old);
    setReplaceFaultHook(lookAtTheLocks);
    const std::string error = save(dir.file("t.prj"));
    setReplaceFaultHook(nullptr);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(lockSeen) << "another handle could lock " << heldFile();
    EXPECT_EQ(lockSeenByLinux, "held");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in.prj", "t.prj"}));
}

INSTANTIATE_TEST_SUITE_P(Saves, LockedWhileSaving,
                         ::testing::Values(LockCase{"TemporaryFileUntilItIsRenamed", false, ReplaceStage::Rename},
                                           LockCase{"InPlaceTargetWhileItIsWritten", true, ReplaceStage::Flush}),
                         testing::caseName);

// ---- what is left under Wine: at most one empty file of each kind, never a
// copy open to more users than the project

// The names in the folder that are this program's temporary files, each
// checked to hold nothing.
std::vector<std::string> emptyTemporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : filesIn(folder)) {
        if (!name.starts_with(kTemporaryPrefix)) continue;
        EXPECT_EQ(fs::file_size(folder + "\\" + name), 0u) << name;
        found.push_back(name);
    }
    return found;
}

// An append-only folder (chattr +a), where Wine reports a removal done and
// removes nothing: in-place saves one after the other leave at most one
// empty copy, which each takes as its own.
TEST_F(WindowsFiles, AppendOnlyFolderUnderWineKeepsAtMostOneEmptyCopy) {
    if (!testing::runsUnderWine()) GTEST_SKIP() << "only under Wine";
    const std::string folder = dir.file("a");
    fs::create_directory(folder);
    const std::string unixFolder = unixPath(folder);
    const std::string target = folder + "\\t.prj";
    writeFile(target, old);
    if (unixShell(unixFolder, "chattr +a . && echo yes") != "yes")
        GTEST_SKIP() << "cannot make a folder append-only here (root and a file system with the flag are needed)";
    struct Cleared {
        std::string folder;
        ~Cleared() { unixShell(folder, "chattr -a ."); }
    } cleared{unixFolder};

    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        EXPECT_EQ(save(target), "");
        EXPECT_NE(readFile(target), old);
        EXPECT_LE(emptyTemporaries(folder).size(), 1u);
    }
}

// The Unix mode of a file, as `stat -c %a` shows it, or -1.
int unixMode(const std::string& folder, const std::string& names) {
    const std::string shown = unixShell(folder, "stat -c %a " + names);
    return shown.empty() || shown.find_first_not_of("01234567") != std::string::npos ? -1
                                                                                     : std::stoi(shown, nullptr, 8);
}

// The copy that an in-place write keeps beside the target, looked at while
// the new bytes are written.
std::string copyFolder;
int copyMode = -1;
bool lookAtTheCopy(ReplaceStage stage) {
    if (stage == ReplaceStage::Flush && copyMode < 0) copyMode = unixMode(copyFolder, "./.vesmarel-*.old");
    return false;
}

// A backup, and an in-place write's copy, of a 0600 project: Wine cannot
// give a new file the project's mode, and neither may be open to anyone the
// project is not.
struct CopyAccessCase {
    std::string name;
    bool backup;  // light -i --backup; or else the copy, in process
};

class CopyUnderWine : public WindowsFiles, public ::testing::WithParamInterface<CopyAccessCase> {};

TEST_P(CopyUnderWine, IsOpenToNoOneTheProjectIsNot) {
    if (!testing::runsUnderWine()) GTEST_SKIP() << "only under Wine";
    const std::string folder = unixPath(dir.path().string());
    ASSERT_EQ(unixShell(folder, "cp in.prj t.prj && chmod 600 t.prj"), "");
    int mode = -1;
    if (GetParam().backup) {
        const auto r =
            runProgram(testing::hostPath(VESMAREL_CLI), {"light", "-i", "--backup", dir.file("t.prj")}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        mode = unixMode(folder, "t.prj~");
    } else {
        copyFolder = folder;
        copyMode = -1;
        setReplaceFaultHook(lookAtTheCopy);
        const std::string error = save(dir.file("t.prj"));
        setReplaceFaultHook(nullptr);
        ASSERT_EQ(error, "");
        mode = copyMode;
    }
    ASSERT_GE(mode, 0) << "no copy to look at";
    EXPECT_EQ(mode & ~0600, 0) << "mode " << std::oct << mode;
    EXPECT_EQ(unixMode(folder, "t.prj"), 0600);
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyUnderWine,
                         ::testing::Values(CopyAccessCase{"Backup", true}, CopyAccessCase{"InPlaceCopy", false}),
                         testing::caseName);

// ---- interruptions

// Ctrl-C while a save runs: the console control handler removes the
// temporary file of a new file, and lets an in-place write end before the
// program does, so that neither the target nor a copy is left half done. A
// child process (this program, running the test below) saves alone in a
// console of its own and sends that console Ctrl-C inside its second write.
// (Under Wine every existing target is written in place.)
struct ControlCase {
    std::string name;
    bool hardLinked;  // an existing file with another link, or else a new file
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

// Runs only as the child of ConsoleControl, which asks for it by name:
// disabled, so that a run of the tests does not count it as skipped.
TEST(ConsoleControlChild, DISABLED_SavesUntilInterrupted) {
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
    if (GetParam().hardLinked) {
        writeFile(dir.file("out\\t.prj"), old);
        fs::create_hard_link(dir.path() / "out" / "t.prj", dir.path() / "out" / "other.prj");
    }

    SetEnvironmentVariableA(kChildFolder, dir.file("out").c_str());
    SetEnvironmentVariableA(kChildHardLinked, GetParam().hardLinked ? "1" : nullptr);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=ConsoleControlChild.*";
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
        EXPECT_TRUE(filesIn(dir.path() / "out").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, ConsoleControl,
                         ::testing::Values(ControlCase{"NewFile", false}, ControlCase{"InPlace", true}),
                         testing::caseName);

// SIGTERM and SIGHUP, which end a Windows program under Wine at once: a
// temporary file or copy that is not yet whole is removed with the process
// (Wine's server removes a file marked for removal on close when it closes
// a dead process's handles), and the target is left as it was. A child
// process (this program, running the test below) stops at the stage, says
// so, and waits for the signal, which the shell sends it found by a word on
// its command line.
struct KilledCase {
    std::string name;
    int signal;
    bool targetExists;   // written in place; or else a new file
    ReplaceStage stage;  // where the child waits
};

constexpr const char* kKilledFolder = "VESMAREL_KILLED_CHILD_FOLDER";
constexpr const char* kKilledStage = "VESMAREL_KILLED_CHILD_STAGE";

ReplaceStage killedStage = ReplaceStage::Open;
std::string killedFolder;

// Makes `waiting` beside the output folder, and waits.
bool waitForTheSignal(ReplaceStage stage) {
    if (stage != killedStage) return false;
    writeFile(killedFolder + "\\..\\waiting", {});
    Sleep(INFINITE);
    return false;
}

// Runs only as the child of KilledUnderWine, which asks for it by name:
// disabled, so that a run of the tests does not count it as skipped.
TEST(KilledUnderWineChild, DISABLED_SavesUntilKilled) {
    const char* folder = std::getenv(kKilledFolder);
    if (!folder) GTEST_SKIP() << "the child of KilledUnderWine";
    killedFolder = folder;
    killedStage = static_cast<ReplaceStage>(std::atoi(std::getenv(kKilledStage)));
    Project project;
    ASSERT_EQ(loadProjectAndProcessBlocks((killedFolder + "\\..\\big.prj").c_str(), project), 0);
    setReplaceFaultHook(waitForTheSignal);
    saveProjectWithProcessBlocks((killedFolder + "\\t.prj").c_str(), project);
}

class KilledUnderWine : public ::testing::TestWithParam<KilledCase> {};

TEST_P(KilledUnderWine, LeavesTheTargetAsItWasAndNothingElse) {
    if (!testing::runsUnderWine()) GTEST_SKIP() << "only under Wine";
    const KilledCase& c = GetParam();
    TempDir dir;
    ProjectBuilder b(9);
    b.room("big").grid(100, 250);
    writeFile(dir.file("big.prj"), b.build());
    fs::create_directory(dir.path() / "out");
    const Bytes old = {'o', 'l', 'd'};
    if (c.targetExists) writeFile(dir.file("out\\t.prj"), old);

    SetEnvironmentVariableA(kKilledFolder, dir.file("out").c_str());
    SetEnvironmentVariableA(kKilledStage, std::to_string(static_cast<int>(c.stage)).c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    static int children = 0;
    const std::string word = "killed-child-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++children);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=KilledUnderWineChild.* " +
                           std::wstring(word.begin(), word.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableA(kKilledFolder, nullptr);
    SetEnvironmentVariableA(kKilledStage, nullptr);
    ASSERT_TRUE(started);
    const UniqueHandle process(child.hProcess);
    CloseHandle(child.hThread);
    // The child says when it waits at the stage, or ends without.
    const std::string waiting = dir.file("waiting");
    while (!fs::exists(waiting) && WaitForSingleObject(process.get(), 10) == WAIT_TIMEOUT) {
    }
    ASSERT_TRUE(fs::exists(waiting)) << "the child ended before the stage";
    // The bracket keeps the pattern from finding the shell's own command line.
    const std::string kill =
        "kill -" + std::to_string(c.signal) + " $(pgrep -f '[" + word.substr(0, 1) + "]" + word.substr(1) + "')";
    EXPECT_EQ(unixShell(unixPath(dir.path().string()), kill), "");
    ASSERT_EQ(WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0) << "the signal did not end the child";

    if (c.targetExists) {
        EXPECT_EQ(readFile(dir.file("out\\t.prj")), old);
        EXPECT_EQ(filesIn(dir.path() / "out"), std::vector<std::string>{"t.prj"});
    } else {
        EXPECT_TRUE(filesIn(dir.path() / "out").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledUnderWine,
                         ::testing::Values(KilledCase{"TerminateWhileANewFileIsWritten", 15, false,
                                                      ReplaceStage::Write},
                                           KilledCase{"HangUpWhileANewFileIsWritten", 1, false, ReplaceStage::Write},
                                           KilledCase{"TerminateBeforeTheCopyIsWhole", 15, true, ReplaceStage::Copy},
                                           KilledCase{"HangUpBeforeTheCopyIsWhole", 1, true, ReplaceStage::Copy}),
                         testing::caseName);

}  // namespace
}  // namespace vesmarel
