// Saving and loading on a real Linux file system, through vesmarel-cli and
// in process: links, owners, attributes, read-only files and folders,
// devices, FIFOs, standard streams, a full file system, long names,
// interruptions and a file rewritten while it is loaded. The tests run as
// root; cases "as a user" run the program as nobody:nogroup with setpriv.
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "bench/big_project.h"
#include "examples/example_project.h"
#include "lighting/process_wide.h"
#include "project/files/file_io.h"
#include "project/format/digit_groups.h"
#include "project/format/saver.h"
#include "tests/robustness/file_system_test.h"

extern char** environ;

namespace vesmarel {
namespace {

using testing::PrintTo;

using bench::bigProject;
using ::testing::AnyOf;
using ::testing::HasSubstr;

struct stat statOf(const std::string& path, bool follow = true) {
    struct stat st {};
    (follow ? ::stat : ::lstat)(path.c_str(), &st);
    return st;
}

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

uid_t nobodyUid() { return ::getpwnam("nobody")->pw_uid; }
gid_t nogroupGid() { return ::getpwnam("nobody")->pw_gid; }

// Lighting changes every static of the example.
Bytes smallProject() { return examples::exampleProject(); }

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

// ---- saving onto what is already there

struct SaveCase {
    std::string name;
    // Makes what the target runs into inside `d` (a folder anyone can enter).
    std::function<void(const TempDir& d, const Bytes& old)> prepare;
    std::string target;  // given to -o, inside `d`
    bool asNobody;
    // Checks the folder afterwards; the new project is `image`.
    std::function<void(const TempDir& d, const Bytes& old, const Bytes& image)> check;
    std::string failure;  // the message's reason, or empty for success
};

void expectLink(const TempDir& d, const std::string& link, const std::string& to) {
    EXPECT_TRUE(fs::is_symlink(d.path() / link));
    EXPECT_EQ(fs::read_symlink(d.path() / link).string(), to);
}

std::vector<SaveCase> saveCases() {
    const auto oldFile = [](const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        return [=](const TempDir& d, const Bytes& old) {
            writeFile(d.file(name), old);
            ASSERT_EQ(::chown(d.file(name).c_str(), uid, gid), 0);
            ASSERT_EQ(::chmod(d.file(name).c_str(), mode), 0);
        };
    };
    // The new project under `name`, the only file, with the owner, group and mode given.
    const auto savedKeeping = [](const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        return [=](const TempDir& d, const Bytes&, const Bytes& image) {
            EXPECT_EQ(readFile(d.file(name)), image);
            const auto st = statOf(d.file(name));
            EXPECT_EQ(st.st_uid, uid);
            EXPECT_EQ(st.st_gid, gid);
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{name});
        };
    };
    const auto unchanged = [](const std::string& name) {
        return [=](const TempDir& d, const Bytes& old, const Bytes&) {
            EXPECT_EQ(readFile(d.file(name)), old);
            EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{name});
        };
    };
    return {
        {"RelativeSymbolicLink",
         [](const TempDir& d, const Bytes& old) {
             writeFile(d.file("real.prj"), old);
             fs::create_symlink("real.prj", d.path() / "link.prj");
         },
         "link.prj", false,
         [](const TempDir& d, const Bytes&, const Bytes& image) {
             EXPECT_EQ(readFile(d.file("real.prj")), image);
             expectLink(d, "link.prj", "real.prj");
             EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"link.prj", "real.prj"}));
         },
         ""},
        {"AbsoluteSymbolicLinkIntoAnotherFolder",
         [](const TempDir& d, const Bytes& old) {
             fs::create_directory(d.path() / "sub");
             writeFile(d.file("sub/real.prj"), old);
             fs::create_symlink(d.path() / "sub/real.prj", d.path() / "link.prj");
         },
         "link.prj", false,
         [](const TempDir& d, const Bytes&, const Bytes& image) {
             EXPECT_EQ(readFile(d.file("sub/real.prj")), image);
             expectLink(d, "link.prj", d.file("sub/real.prj"));
             EXPECT_EQ(filesIn(d.path() / "sub"), std::vector<std::string>{"real.prj"});
         },
         ""},
        {"ChainOfSymbolicLinks",
         [](const TempDir& d, const Bytes& old) {
             writeFile(d.file("real.prj"), old);
             fs::create_symlink("real.prj", d.path() / "b.prj");
             fs::create_symlink("b.prj", d.path() / "a.prj");
         },
         "a.prj", false,
         [](const TempDir& d, const Bytes&, const Bytes& image) {
             EXPECT_EQ(readFile(d.file("real.prj")), image);
             expectLink(d, "a.prj", "b.prj");
             expectLink(d, "b.prj", "real.prj");
         },
         ""},
        {"DanglingSymbolicLinkCreatesTheFileItNames",
         [](const TempDir& d, const Bytes&) { fs::create_symlink("new.prj", d.path() / "link.prj"); }, "link.prj",
         false,
         [](const TempDir& d, const Bytes&, const Bytes& image) {
             EXPECT_EQ(readFile(d.file("new.prj")), image);
             expectLink(d, "link.prj", "new.prj");
             EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"link.prj", "new.prj"}));
         },
         ""},
        {"HardLinkedFileIsWrittenInPlace",
         [](const TempDir& d, const Bytes& old) {
             writeFile(d.file("a.prj"), old);
             fs::create_hard_link(d.path() / "a.prj", d.path() / "b.prj");
         },
         "a.prj", false,
         [](const TempDir& d, const Bytes&, const Bytes& image) {
             EXPECT_EQ(readFile(d.file("a.prj")), image);
             EXPECT_EQ(readFile(d.file("b.prj")), image);
             EXPECT_EQ(statOf(d.file("a.prj")).st_ino, statOf(d.file("b.prj")).st_ino);
             EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"a.prj", "b.prj"}));
         },
         ""},
        // A longer old file: no byte of its old tail may stay on either name.
        {"LongerHardLinkedFileIsCutToTheNewLength",
         [](const TempDir& d, const Bytes&) {
             writeFile(d.file("a.prj"), Bytes(2 * smallProject().size(), 'x'));
             fs::create_hard_link(d.path() / "a.prj", d.path() / "b.prj");
         },
         "a.prj", false,
         [](const TempDir& d, const Bytes&, const Bytes& image) {
             EXPECT_EQ(readFile(d.file("a.prj")), image);
             EXPECT_EQ(readFile(d.file("b.prj")), image);
         },
         ""},
        {"OwnerGroupAndModeKeptWhenRootSaves", oldFile("t.prj", nobodyUid(), nogroupGid(), 0640), "t.prj", false,
         savedKeeping("t.prj", nobodyUid(), nogroupGid(), 0640), ""},
        {"GroupKeptWhenOnlyTheGroupDiffers", oldFile("t.prj", 0, nogroupGid(), 0640), "t.prj", false,
         savedKeeping("t.prj", 0, nogroupGid(), 0640), ""},
        {"SharedFileOfAnotherOwnerIsWrittenInPlaceAndKeepsItsOwner", oldFile("t.prj", 0, 0, 0666), "t.prj", true,
         savedKeeping("t.prj", 0, 0, 0666), ""},
        // The group's write bit lets nobody (of nogroup) write it, not replace it.
        {"GroupWritableFileOfAnotherOwnerIsWrittenInPlace", oldFile("t.prj", 0, nogroupGid(), 0464), "t.prj", true,
         savedKeeping("t.prj", 0, nogroupGid(), 0464), ""},
        {"UsersOwnFileKeepsItsMode", oldFile("t.prj", nobodyUid(), nogroupGid(), 0604), "t.prj", true,
         savedKeeping("t.prj", nobodyUid(), nogroupGid(), 0604), ""},
        {"UsersOwnReadOnlyFile", oldFile("t.prj", nobodyUid(), nogroupGid(), 0444), "t.prj", true, unchanged("t.prj"),
         "the file is read-only"},
        // For its owner the owner's bits decide, whatever the group's say.
        {"UsersOwnFileWritableOnlyByItsGroup", oldFile("t.prj", nobodyUid(), nogroupGid(), 0464), "t.prj", true,
         unchanged("t.prj"), "the file is read-only"},
        {"ReadOnlyFileAsRoot", oldFile("t.prj", 0, 0, 0444), "t.prj", false, unchanged("t.prj"),
         "the file is read-only"},
        // Any write bit makes a file writable for root.
        {"GroupWriteBitAloneAsRoot", oldFile("t.prj", 0, 0, 0464), "t.prj", false, savedKeeping("t.prj", 0, 0, 0464),
         ""},
        {"OtherWriteBitAloneAsRoot", oldFile("t.prj", nobodyUid(), nogroupGid(), 0446), "t.prj", false,
         savedKeeping("t.prj", nobodyUid(), nogroupGid(), 0446), ""},
        {"FileTheUserMayNotWriteInAFolderAnyoneMayWrite", oldFile("t.prj", 0, 0, 0644), "t.prj", true,
         unchanged("t.prj"), "the file is read-only"},
        {"SymbolicLinkToAReadOnlyFile",
         [](const TempDir& d, const Bytes& old) {
             writeFile(d.file("real.prj"), old);
             ::chmod(d.file("real.prj").c_str(), 0444);
             fs::create_symlink("real.prj", d.path() / "link.prj");
         },
         "link.prj", false,
         [](const TempDir& d, const Bytes& old, const Bytes&) {
             EXPECT_EQ(readFile(d.file("real.prj")), old);
             expectLink(d, "link.prj", "real.prj");
         },
         "the file is read-only"},
        {"NewFileInAFolderTheUserMayNotWrite",
         [](const TempDir& d, const Bytes&) { fs::create_directory(d.path() / "ro"); }, "ro/t.prj", true,
         [](const TempDir& d, const Bytes&, const Bytes&) { EXPECT_TRUE(fs::is_empty(d.path() / "ro")); },
         "permission denied"},
        {"WritableFileInAFolderTheUserMayNotWrite",
         [](const TempDir& d, const Bytes& old) {
             fs::create_directory(d.path() / "ro");
             writeFile(d.file("ro/t.prj"), old);
             ::chown(d.file("ro/t.prj").c_str(), nobodyUid(), nogroupGid());
         },
         "ro/t.prj", true,
         [](const TempDir& d, const Bytes& old, const Bytes&) {
             EXPECT_EQ(readFile(d.file("ro/t.prj")), old);
             EXPECT_EQ(filesIn(d.path() / "ro"), std::vector<std::string>{"t.prj"});
         },
         "permission denied"},
        {"CharacterDeviceIsWrittenInto",
         [](const TempDir& d, const Bytes&) {
             ASSERT_EQ(::mknod(d.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         "null", false,
         [](const TempDir& d, const Bytes&, const Bytes&) {
             EXPECT_TRUE(S_ISCHR(statOf(d.file("null")).st_mode));
             EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{"null"});
         },
         ""},
        {"DeviceWithNoSpaceLeft",
         [](const TempDir& d, const Bytes&) {
             ASSERT_EQ(::mknod(d.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
         },
         "full", false,
         [](const TempDir& d, const Bytes&, const Bytes&) {
             EXPECT_TRUE(S_ISCHR(statOf(d.file("full")).st_mode));
             EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{"full"});
         },
         "no space left on the device"},
        {"SymbolicLinkToADevice",
         [](const TempDir& d, const Bytes&) {
             ASSERT_EQ(::mknod(d.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             fs::create_symlink("null", d.path() / "link");
         },
         "link", false,
         [](const TempDir& d, const Bytes&, const Bytes&) {
             EXPECT_TRUE(S_ISCHR(statOf(d.file("null")).st_mode));
             expectLink(d, "link", "null");
         },
         ""},
        {"NameOf255Bytes",
         [](const TempDir& d, const Bytes& old) { writeFile(d.file(std::string(251, 'n') + ".prj"), old); },
         std::string(251, 'n') + ".prj", false,
         [](const TempDir& d, const Bytes&, const Bytes& image) {
             EXPECT_EQ(readFile(d.file(std::string(251, 'n') + ".prj")), image);
             EXPECT_EQ(filesIn(d.path()).size(), 1u);
         },
         ""},
        {"NewNameOf255Bytes", [](const TempDir&, const Bytes&) {}, std::string(255, 'm'), true,
         [](const TempDir& d, const Bytes&, const Bytes& image) {
             EXPECT_EQ(readFile(d.file(std::string(255, 'm'))), image);
             EXPECT_EQ(statOf(d.file(std::string(255, 'm'))).st_uid, nobodyUid());
         },
         ""},
    };
}

class SaveOnDisk : public OnDisk, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveOnDisk, KeepsItsPromises) {
    const SaveCase& c = GetParam();
    TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0777), 0);
    c.prepare(d, old);
    // A folder of the target's that the case made stays root's and closed to others.
    if (fs::is_directory(d.path() / "ro")) ::chmod((d.path() / "ro").c_str(), 0755);
    const std::string target = d.file(c.target);

    const auto r = run({"light", input, "-o", target}, c.asNobody);
    if (c.failure.empty()) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vesmarel-cli: cannot save '" + target + "': " + c.failure + "\n");
    }
    c.check(d, old, expected);
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveOnDisk, ::testing::ValuesIn(saveCases()), testing::caseName);

// Extended attributes, ACLs among them, stay on a replaced file.
TEST_F(OnDisk, ExtendedAttributesAreKept) {
    const std::string target = dir.file("t.prj");
    writeFile(target, old);
    const std::string value = "kept";
    if (::setxattr(target.c_str(), "user.vesmarel", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    const auto r = run({"light", input, "-o", target});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(target), expected);
    char got[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.vesmarel", got, sizeof got), static_cast<ssize_t>(value.size()));
    EXPECT_EQ(std::string(got), value);
}

// ---- backups

// What lies around `x.prj` before `light -i OPTIONS x.prj`, and what must
// lie there after it.
struct BackupCase {
    std::string name;
    // Makes the folder around `x.prj`, which holds the project `original`.
    std::function<void(const TempDir& d, const Bytes& original)> prepare;
    std::vector<std::string> options;  // between "-i" and the project
    bool asNobody;
    // Checks the folder; `image` is the lit project.
    std::function<void(const TempDir& d, const Bytes& original, const Bytes& image)> check;
    std::string failure;  // the reason the save is refused, or empty
};

std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t length = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    value.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return value;
}

std::vector<BackupCase> backupCases() {
    // `backup` is a file of its own holding the original, and x.prj the lit project.
    const auto kept = [](const std::string& backup) {
        return [=](const TempDir& d, const Bytes& original, const Bytes& image) {
            EXPECT_EQ(readFile(d.file("x.prj")), image);
            EXPECT_EQ(readFile(d.file(backup)), original);
            const auto st = statOf(d.file(backup), false);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(statOf(d.file("x.prj")).st_nlink, 1u);
        };
    };
    const auto then = [](auto first, auto second) {
        return [=](const TempDir& d, const Bytes& original, const Bytes& image) {
            first(d, original, image);
            second(d, original, image);
        };
    };
    const auto sameAccess = [](const std::string& backup) {
        return [=](const TempDir& d, const Bytes&, const Bytes&) {
            const auto project = statOf(d.file("x.prj"));
            const auto copy = statOf(d.file(backup));
            EXPECT_EQ(copy.st_mode & 07777, project.st_mode & 07777);
            EXPECT_EQ(copy.st_uid, project.st_uid);
            EXPECT_EQ(copy.st_gid, project.st_gid);
            for (const char* name : {"system.posix_acl_access", "user.vesmarel"})
                EXPECT_EQ(attribute(d.file(backup), name), attribute(d.file("x.prj"), name)) << name;
        };
    };
    const auto keptWithItsAccess = then(kept("x.prj~"), sameAccess("x.prj~"));
    const auto files = [](std::vector<std::string> names) {
        return [=](const TempDir& d, const Bytes&, const Bytes&) { EXPECT_EQ(filesIn(d.path()), names); };
    };
    const auto refusedLeavingAlone = [](const TempDir& d, const Bytes& original, const Bytes&) {
        EXPECT_EQ(readFile(d.file("x.prj")), original);
        EXPECT_EQ(textOf(readFile(d.file("x.prj~"))), "older backup\n");
        EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"x.prj", "x.prj~"}));
    };
    const auto withFiles = [](std::vector<std::string> names) {
        return [=](const TempDir& d, const Bytes&) {
            for (const std::string& name : names) writeFile(d.file(name), Bytes{'o', 'l', 'd'});
        };
    };
    const auto chmodded = [](mode_t mode, uid_t uid = 0, gid_t gid = 0) {
        return [=](const TempDir& d, const Bytes&) {
            ASSERT_EQ(::chown(d.file("x.prj").c_str(), uid, gid), 0);
            ASSERT_EQ(::chmod(d.file("x.prj").c_str(), mode), 0);
            writeFile(d.file("x.prj~"), Bytes{'o', 'l', 'd', 'e', 'r', ' ', 'b', 'a', 'c', 'k', 'u', 'p', '\n'});
        };
    };
    return {
        // Another user's link at the backup name must not lead the write elsewhere.
        {"SymbolicLinkAtTheBackupNameIsReplacedNotFollowed",
         [](const TempDir& d, const Bytes&) {
             fs::create_directory(d.path() / "elsewhere");
             writeFile(d.file("elsewhere/victim"), Bytes{'v'});
             fs::create_symlink(d.path() / "elsewhere/victim", d.path() / "x.prj~");
         },
         {"--backup"},
         false,
         then(kept("x.prj~"), [](const TempDir& d, const Bytes&,
                                 const Bytes&) { EXPECT_EQ(readFile(d.file("elsewhere/victim")), Bytes{'v'}); }),
         ""},
        {"SymbolicLinkToTheProjectAtTheBackupName",
         [](const TempDir& d, const Bytes&) { fs::create_symlink("x.prj", d.path() / "x.prj~"); },
         {"--backup"},
         false,
         kept("x.prj~"),
         ""},
        {"HardLinkToTheProjectAtTheBackupName",
         [](const TempDir& d, const Bytes&) { fs::create_hard_link(d.path() / "x.prj", d.path() / "x.prj~"); },
         {"--backup"},
         false,
         kept("x.prj~"),
         ""},
        {"PrivateProjectGetsAPrivateBackup", chmodded(0600), {"--backup"}, false, keptWithItsAccess, ""},
        {"OwnerGroupAndModeKeptWhenRootSaves",
         chmodded(0640, nobodyUid(), nogroupGid()),
         {"--backup"},
         false,
         keptWithItsAccess,
         ""},
        {"AclAndExtendedAttributesKept",
         [](const TempDir& d, const Bytes&) {
             ::chmod(d.file("x.prj").c_str(), 0600);
             if (std::system(("setfacl -m u:nobody:r,g:nogroup:rw " + d.file("x.prj")).c_str()) != 0)
                 GTEST_SKIP() << "no ACLs here (setfacl is in the acl package)";
             const std::string value = "kept";
             if (::setxattr(d.file("x.prj").c_str(), "user.vesmarel", value.data(), value.size(), 0) != 0)
                 GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
         },
         {"--backup"},
         false,
         then(keptWithItsAccess,
              [](const TempDir& d, const Bytes&, const Bytes&) {
                  EXPECT_NE(attribute(d.file("x.prj~"), "system.posix_acl_access"), "");
              }),
         ""},
        {"UsersOwnPrivateProject",
         chmodded(0600, nobodyUid(), nogroupGid()),
         {"--backup"},
         true,
         keptWithItsAccess,
         ""},
        {"RefusedAsReadOnlyForRoot", chmodded(0444), {"--backup"}, false, refusedLeavingAlone, "the file is read-only"},
        {"RefusedAsReadOnlyForTheUser",
         chmodded(0644),
         {"--backup"},
         true,
         refusedLeavingAlone,
         "the file is read-only"},
        {"SimpleByDefault",
         withFiles({"x.prj.~1~"}),
         {"-b"},
         false,
         then(kept("x.prj~"), files({"x.prj", "x.prj.~1~", "x.prj~"})),
         ""},
        {"SimpleWithASuffix",
         withFiles({}),
         {"--suffix=.orig"},
         false,
         then(kept("x.prj.orig"), files({"x.prj", "x.prj.orig"})),
         ""},
        {"SimpleReplacesTheOlderBackup",
         withFiles({"x.prj~"}),
         {"--backup=simple"},
         false,
         then(kept("x.prj~"), files({"x.prj", "x.prj~"})),
         ""},
        {"NumberedStartsAtOne",
         withFiles({"x.prj~"}),
         {"--backup=numbered"},
         false,
         then(kept("x.prj.~1~"), files({"x.prj", "x.prj.~1~", "x.prj~"})),
         ""},
        {"NumberedFollowsTheHighest",
         withFiles({"x.prj.~1~", "x.prj.~9~", "x.prj.~x~", "y.prj.~20~"}),
         {"--backup=numbered"},
         false,
         then(kept("x.prj.~10~"), files({"x.prj", "x.prj.~10~", "x.prj.~1~", "x.prj.~9~", "x.prj.~x~", "y.prj.~20~"})),
         ""},
        {"ExistingWithoutNumberedIsSimple",
         withFiles({"x.prj~"}),
         {"--backup=existing"},
         false,
         then(kept("x.prj~"), files({"x.prj", "x.prj~"})),
         ""},
        {"ExistingWithNumberedIsNumbered",
         withFiles({"x.prj~", "x.prj.~2~"}),
         {"--backup=existing"},
         false,
         then(kept("x.prj.~3~"), files({"x.prj", "x.prj.~2~", "x.prj.~3~", "x.prj~"})),
         ""},
        {"NoneKeepsNothing", withFiles({}), {"--backup=none"}, false, files({"x.prj"}), ""},
        // The number after the highest would wrap to 0, and every later backup replace that one.
        {"NumberedRefusesANumberBeyondTheHighest",
         withFiles({"x.prj.~18446744073709551615~"}),
         {"--backup=numbered"},
         false,
         then(files({"x.prj", "x.prj.~18446744073709551615~"}),
              [](const TempDir& d, const Bytes& original, const Bytes&) {
                  EXPECT_EQ(readFile(d.file("x.prj")), original);
              }),
         "its numbered backups have reached the highest number, ~18446744073709551615~"},
    };
}

class Backup : public OnDisk, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(Backup, KeepsTheOldFileAsANewFileOfItsOwn) {
    const BackupCase& c = GetParam();
    TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0777), 0);
    const Bytes original = readFile(input);
    writeFile(d.file("x.prj"), original);
    ::chmod(d.file("x.prj").c_str(), 0644);
    c.prepare(d, original);
    if (IsSkipped()) return;
    std::vector<std::string> args = {"light", "-i"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(d.file("x.prj"));

    // With nothing masked, a backup made with the usual permissions is open to all.
    const mode_t mask = ::umask(0);
    const auto r = run(args, c.asNobody);
    ::umask(mask);
    if (c.failure.empty()) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vesmarel-cli: cannot save '" + d.file("x.prj") + "': " + c.failure + "\n");
    }
    c.check(d, original, expected);
}

INSTANTIATE_TEST_SUITE_P(OfInPlaceSaves, Backup, ::testing::ValuesIn(backupCases()), testing::caseName);

// ---- access kept on replace

// A folder's default ACL gives a new file access of its own: a replaced
// file must keep exactly the access it had, its own ACL or none.
struct DefaultAclCase {
    std::string name;
    std::string ownAcl;              // given with setfacl -m, or empty for none
    std::vector<std::string> extra;  // options after "light -i"
};

class DefaultAcl : public OnDisk, public ::testing::WithParamInterface<DefaultAclCase> {};

TEST_P(DefaultAcl, IsNotAppliedToAReplacedFile) {
    const DefaultAclCase& c = GetParam();
    TempDir d;
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    if (std::system(("setfacl -d -m u:nobody:rw,g::rwx " + d.path().string() + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no default ACLs here (setfacl is in the acl package)";
    const std::string project = d.file("p.prj");
    writeFile(project, readFile(input));
    ASSERT_EQ(std::system(("setfacl -b " + project).c_str()), 0);
    ASSERT_EQ(::chmod(project.c_str(), 0640), 0);
    if (!c.ownAcl.empty()) {
        ASSERT_EQ(std::system(("setfacl -m " + c.ownAcl + " " + project).c_str()), 0);
    }
    const std::string acl = attribute(project, "system.posix_acl_access");
    const mode_t mode = statOf(project).st_mode & 07777;

    std::vector<std::string> args = {"light", "-i"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(project);
    const auto r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(project), expected);
    EXPECT_EQ(statOf(project).st_mode & 07777, mode);
    EXPECT_EQ(attribute(project, "system.posix_acl_access"), acl);
    if (c.ownAcl.empty()) {
        const auto asNobody = run({"check", project}, true);
        EXPECT_EQ(asNobody.exitCode, 2);
        EXPECT_EQ(asNobody.err, "vesmarel-cli: cannot open '" + project + "': permission denied\n");
    }
    if (!c.extra.empty()) {
        EXPECT_EQ(readFile(project + "~"), readFile(input));
        EXPECT_EQ(attribute(project + "~", "system.posix_acl_access"), acl);
        EXPECT_EQ(statOf(project + "~").st_mode & 07777, mode);
    }
}

INSTANTIATE_TEST_SUITE_P(OfTheFolder, DefaultAcl,
                         ::testing::Values(DefaultAclCase{"FileWithoutAnAcl", "", {}},
                                           DefaultAclCase{"FileWithAnAclOfItsOwn", "u:daemon:r", {}},
                                           DefaultAclCase{"BackupOfAFileWithoutAnAcl", "", {"--backup"}}),
                         testing::caseName);

// ---- a folder where nothing can be removed

// Sets or clears the append-only flag of a folder; false where the file
// system or the caller cannot.
bool setAppendOnly(const std::string& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// An append-only folder (chattr +a) lets files be made but not removed or
// renamed away: a replacement fails at its rename and an in-place write
// cannot remove its copy. What is left must hold nothing, saves one after
// the other must leave at most one temporary file and one copy in all, and
// the clean-up must not empty a file of another name that merely looks like
// a temporary file of ours.
struct AppendOnlyCase {
    std::string name;
    bool hardLinked;               // written in place
    bool linkedTemporary = false;  // a temporary name that is a hard link of another project
};

class AppendOnlyFolder : public OnDisk, public ::testing::WithParamInterface<AppendOnlyCase> {};

TEST_P(AppendOnlyFolder, KeepsNoWholeTemporaryFileAndNoPileOfThem) {
    TempDir outer;
    std::string folder = outer.file("a");
    fs::create_directory(folder);
    struct Mounted {
        std::string at;
        ~Mounted() {
            if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
        }
    } mounted;
    if (!setAppendOnly(folder, true)) {
        // tmpfs has no append-only flag: an ext4 image, where it may be mounted.
        const std::string image = outer.file("ext4.img");
        const std::string commands = "truncate -s 8M " + image + " && mkfs.ext4 -q -F " + image +
                                     " >/dev/null 2>&1 && mount -o loop " + image + " " + folder + " 2>/dev/null";
        if (std::system(commands.c_str()) != 0)
            GTEST_SKIP() << "cannot make a folder append-only here (root, and ext4 or a loop mount, are needed)";
        mounted.at = folder;
        if (!setAppendOnly(folder, true)) GTEST_SKIP() << "cannot make a folder append-only here";
    }
    const std::string project = folder + "/x.prj";
    writeFile(project, old);
    if (GetParam().hardLinked) fs::create_hard_link(project, folder + "/other.prj");
    const std::string linkedTemporary = ".vesmarel-0badc0de.tmp";
    const std::string kept = outer.file("kept.prj");
    if (GetParam().linkedTemporary) {
        writeFile(kept, expected);
        fs::create_hard_link(kept, folder + "/" + linkedTemporary);
    }
    struct Cleared {
        std::string at;
        ~Cleared() { setAppendOnly(at, false); }
    } cleared{folder};

    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const auto r = run({"light", input, "-o", project});
        if (GetParam().hardLinked) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(readFile(project), expected);
        } else {
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.err, "vesmarel-cli: cannot save '" + project + "': permission denied\n");
            EXPECT_EQ(readFile(project), old);
        }
        std::size_t temporaries = 0, copies = 0;
        for (const std::string& name : filesIn(folder)) {
            if (name == "x.prj" || name == "other.prj" || name == "lost+found" || name == linkedTemporary) continue;
            EXPECT_THAT(name, StartsWith(std::string(kTemporaryPrefix)));
            EXPECT_EQ(fs::file_size(folder + "/" + name), 0u) << name;
            ++(name.ends_with(kCopySuffix) ? copies : temporaries);
        }
        EXPECT_LE(temporaries, 1u);
        EXPECT_LE(copies, 1u);
        if (GetParam().linkedTemporary) {
            EXPECT_EQ(readFile(kept), expected) << "the clean-up emptied another name of the file";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, AppendOnlyFolder,
                         ::testing::Values(AppendOnlyCase{"Replacement", false}, AppendOnlyCase{"InPlace", true},
                                           AppendOnlyCase{"ReplacementBesideAHardLinkedName", false, true},
                                           AppendOnlyCase{"InPlaceBesideAHardLinkedName", true, true}),
                         testing::caseName);

// ---- standard streams and FIFOs

// Runs `args` with `in` as standard input and standard output into `out`.
int runWithStreams(const std::vector<std::string>& args, const std::string& in, const std::string& out,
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
pid_t feedFifo(const std::string& path, const Bytes& bytes, std::size_t length = 0) {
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

TEST_F(OnDisk, StandardInputAndOutputAsDash) {
    const std::string out = dir.file("out"), err = dir.file("err");
    ASSERT_EQ(runWithStreams({"light", "-", "-o", "-"}, input, out, err), 0) << textOf(readFile(err));
    EXPECT_EQ(readFile(out), expected);
    EXPECT_THAT(textOf(readFile(err)), StartsWith("vesmarel-cli: wrote standard output: 6 rooms lit"));

    // `check` reads its input once, so a stream can be checked.
    ASSERT_EQ(runWithStreams({"check", "-"}, input, out, err), 0) << textOf(readFile(err));
    EXPECT_THAT(textOf(readFile(out)), StartsWith("standard input is well-formed: "));
    EXPECT_THAT(textOf(readFile(out)), HasSubstr("a re-save is byte-identical"));

    ASSERT_EQ(runWithStreams({"render", "-", "--room", "0", "-o", "-"}, input, out, err), 0);
    EXPECT_THAT(textOf(readFile(out)), HasSubstr("<svg"));
}

TEST_F(OnDisk, LightWillNotWriteAProjectToATerminal) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    const std::string err = dir.file("err");
    EXPECT_EQ(runWithStreams({"light", input, "-o", "-"}, input, ::ptsname(terminal), err), 2);
    ::close(terminal);
    EXPECT_EQ(textOf(readFile(err)),
              "vesmarel-cli: will not write a project to a terminal: redirect standard output to a file or a pipe\n");
}

TEST_F(OnDisk, FifoBothWays) {
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    const pid_t reader = drainFifo(dir.file("fifo"), dir.file("copy"));
    auto r = run({"light", input, "-o", dir.file("fifo")});
    ::waitpid(reader, nullptr, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("copy")), expected);
    EXPECT_TRUE(S_ISFIFO(statOf(dir.file("fifo")).st_mode));

    const pid_t writer = feedFifo(dir.file("fifo"), expected);
    r = run({"check", dir.file("fifo")});
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("a re-save is byte-identical"));
}

// ---- inputs that are not projects of any size

// An endless device is read up to the limit and no further.
TEST_F(OnDisk, EndlessInputStopsAtTheLimitWithBoundedMemory) {
    ASSERT_EQ(::mknod(dir.file("zero").c_str(), S_IFCHR | 0444, makedev(1, 5)), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::execl(VESMAREL_CLI, VESMAREL_CLI, "check", dir.file("zero").c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(textOf(readFile(dir.file("err"))),
              "vesmarel-cli: cannot load '" + dir.file("zero") + "': larger than the limit of 256 MiB\n");
    // A buffer of the limit and half of it, copied while growing; the
    // sanitizers' allocator also keeps freed memory for a while.
#ifdef __SANITIZE_ADDRESS__
    constexpr long kBoundKiB = 768 * 1024;
#else
    constexpr long kBoundKiB = 448 * 1024;
#endif
    EXPECT_LT(usage.ru_maxrss, kBoundKiB);
}

// A stream of exactly the limit is read whole, and one byte more is refused.
struct StreamCase {
    std::string name;
    std::size_t length;
    bool refused;
};

class StreamAtTheLimit : public OnDisk, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamAtTheLimit, IsReadWholeOrRefused) {
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    const Bytes project = smallProject();
    const std::string output = dir.file("out.prj");
    const pid_t writer = feedFifo(dir.file("fifo"), project, GetParam().length);
    const auto r = run({"light", dir.file("fifo"), "-o", output});
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stream was not read to its end";
    if (GetParam().refused) {
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vesmarel-cli: cannot load '" + dir.file("fifo") + "': larger than the limit of 256 MiB\n");
        EXPECT_FALSE(fs::exists(output));
        return;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("; the " + digitGroups(GetParam().length - project.size()) +
                                 " bytes after the trailer were dropped\n"));
    EXPECT_EQ(readFile(output), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, StreamAtTheLimit,
                         ::testing::Values(StreamCase{"ExactlyTheLimit", kStreamLimit, false},
                                           StreamCase{"OneByteOver", kStreamLimit + 1, true}),
                         testing::caseName);

// A regular file read whole (by check, or standard input redirected from a
// file) is refused before memory of its size is asked for, naming it: a
// 64 GiB sparse file takes no room on the disk.
struct HugeInputCase {
    std::string name;
    std::vector<std::string> args;  // "HUGE" stands for the file
    bool onStandardInput;           // the file is standard input
    std::string shownAs;            // how the message names it
};

class HugeInput : public OnDisk, public ::testing::WithParamInterface<HugeInputCase> {};

TEST_P(HugeInput, IsRefusedBeforeItsMemoryIsTaken) {
    constexpr std::uint64_t kHuge = std::uint64_t{64} << 30;
    if (static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) >= kHuge)
        GTEST_SKIP() << "this computer has 64 GiB of memory or more";
    const std::string huge = dir.file("h.prj");
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, static_cast<off_t>(kHuge)) == 0;
        ::close(fd);
        if (!sized) GTEST_SKIP() << "this file system cannot hold a 64 GiB sparse file";
    }
    std::vector<std::string> args = GetParam().args;
    std::replace(args.begin(), args.end(), std::string("HUGE"), huge);
    const std::string out = dir.file("out"), err = dir.file("err");
    const int code = runWithStreams(args, GetParam().onStandardInput ? huge : input, out, err);
    EXPECT_EQ(code, 2);
    const std::string shown = GetParam().shownAs == "HUGE" ? "'" + huge + "'" : GetParam().shownAs;
    EXPECT_EQ(textOf(readFile(err)),
              "vesmarel-cli: cannot load " + shown + ": not enough memory for a file of 64 GiB\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, HugeInput,
    ::testing::Values(HugeInputCase{"CheckAFile", {"check", "HUGE"}, false, "HUGE"},
                      HugeInputCase{"ListStandardInput", {"list", "-"}, true, "standard input"},
                      HugeInputCase{"CheckStandardInput", {"check", "-"}, true, "standard input"},
                      HugeInputCase{"LightStandardInput", {"light", "-", "-o", "/dev/null"}, true, "standard input"}),
    testing::caseName);

// ---- outputs that lead to a pipe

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

class OutputIntoAPipe : public OnDisk, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(OutputIntoAPipe, WritesIntoThePipe) {
    std::vector<std::string> args = GetParam().args;
    std::replace(args.begin(), args.end(), std::string("IN"), input);
    int pipes[2];
    ASSERT_EQ(::pipe(pipes), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipes[0]);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], GetParam().fd);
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

INSTANTIATE_TEST_SUITE_P(
    Paths, OutputIntoAPipe,
    ::testing::Values(PipeCase{"LightToDevStdout", {"light", "IN", "-o", "/dev/stdout"}, 1, false},
                      PipeCase{"LightToDevFd", {"light", "IN", "-o", "/dev/fd/3"}, 3, false},
                      PipeCase{"LightToProcSelfFd", {"light", "IN", "-o", "/proc/self/fd/3"}, 3, false},
                      PipeCase{"RenderToDevStdout", {"render", "IN", "--room", "0", "-o", "/dev/stdout"}, 1, true}),
    testing::caseName);

TEST_F(OnDisk, FolderAsInput) {
    fs::create_directory(dir.path() / "d");
    const auto r = run({"check", dir.file("d")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vesmarel-cli: cannot open '" + dir.file("d") + "': is a directory\n");
}

TEST_F(OnDisk, ControlCharactersInANameAreEscaped) {
    const auto r = run({"light", input, "-o", dir.file("new\nline\tand\x1b/x.prj")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "vesmarel-cli: cannot save '" + dir.file("new\\nline\\tand\\x1B/x.prj") + "': no such file or folder\n");
}

// ---- a full file system

// A file size limit (ulimit -f) below the new project's size: the save
// fails as on a full disk, with its reason, whatever the target.
struct SizeLimitCase {
    std::string name;
    std::function<void(const TempDir& d, const Bytes& old)> prepare;
};

class FileSizeLimit : public OnDisk, public ::testing::WithParamInterface<SizeLimitCase> {};

TEST_P(FileSizeLimit, FailsTheSaveWithItsReasonAndLeavesNothing) {
    TempDir d;
    GetParam().prepare(d, old);
    const auto before = filesIn(d.path());
    const std::string target = d.file("t.prj");
    const bool existed = fs::exists(target);

    // 16 KiB, a third of the project.
    const auto r = runProgram("/bin/bash",
                              {"-c", "ulimit -f 16 && exec \"$0\" \"$@\"", VESMAREL_CLI, "light", input, "-o", target},
                              outputs.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vesmarel-cli: cannot save '" + target + "': the file is too large\n");
    EXPECT_EQ(filesIn(d.path()), before);
    if (existed) {
        EXPECT_EQ(readFile(target), old);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, FileSizeLimit,
    ::testing::Values(SizeLimitCase{"NewFile", [](const TempDir&, const Bytes&) {}},
                      SizeLimitCase{"ReplacedFile",
                                    [](const TempDir& d, const Bytes& old) { writeFile(d.file("t.prj"), old); }},
                      SizeLimitCase{"HardLinkedFileWrittenInPlace",
                                    [](const TempDir& d, const Bytes& old) {
                                        writeFile(d.file("t.prj"), old);
                                        fs::create_hard_link(d.path() / "t.prj", d.path() / "u.prj");
                                    }}),
    testing::caseName);

TEST_F(OnDisk, FullFileSystemLosesNothing) {
    TempDir mountPoint;
    if (::mount("vesmarel-test", mountPoint.path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct Unmount {
        const TempDir& at;
        ~Unmount() { ::umount2(at.path().c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    // A project larger than the file system, over a small old file.
    const std::string big = dir.file("big.prj");
    ProjectBuilder b(6);
    b.room("big").grid(40, 50);
    writeFile(big, b.build());
    const std::string target = mountPoint.file("t.prj");
    writeFile(target, old);

    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "written in place" : "replaced");
        if (hardLinked) fs::create_hard_link(target, mountPoint.path() / "other.prj");
        const auto r = run({"light", big, "-o", target});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vesmarel-cli: cannot save '" + target + "': no space left on the device\n");
        EXPECT_EQ(readFile(target), old);
        EXPECT_EQ(filesIn(mountPoint.path()).size(), hardLinked ? 2u : 1u);
    }
}

// ---- concurrent saves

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

// ---- interruptions

// Interrupting a save at any moment leaves the old or the new file whole;
// the next save leaves nothing else.
TEST(Interrupted, SaveKilledAtRandomMomentsLeavesAWholeFileAndNothingElse) {
    TempDir in, d;
    const std::string source = in.file("big.prj");
    writeFile(source, bigProject(3));
    const std::string target = d.file("t.prj");
    const Bytes old = bigProject(4);
    writeFile(target, old);

    const auto start = [&] {
        pid_t child = -1;
        const char* argv[] = {VESMAREL_CLI, "light", source.c_str(), "-o", target.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn(&child, VESMAREL_CLI, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        return child;
    };
    // Whole runs give the new file and how long a run takes; the shorter of
    // two, since the first may wait for a cold cache.
    int status = 0;
    auto runTime = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 2; ++run) {
        const auto began = std::chrono::steady_clock::now();
        ::waitpid(start(), &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        runTime = std::min(runTime, std::chrono::steady_clock::now() - began);
    }
    const Bytes fresh = readFile(target);
    ASSERT_NE(fresh, old);

    build::Random random(9);
    int killedMidway = 0;
    for (int i = 0; i < 40; ++i) {
        writeFile(target, old);
        const pid_t child = start();
        std::this_thread::sleep_for(runTime * static_cast<int>(random.next() % 1000) / 900);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        killedMidway += WIFSIGNALED(status);
        const Bytes now = readFile(target);
        ASSERT_TRUE(now == old || now == fresh) << "run " << i << ": the target holds " << now.size() << " bytes";
        // The one moment that leaves something: killed after the finished
        // file got its temporary name and before the rename over the target.
        // What is left is then the whole new project under that name.
        for (const std::string& other : filesIn(d.path())) {
            if (other == "t.prj") continue;
            ASSERT_TRUE(other.starts_with(kTemporaryPrefix) && other.ends_with(kTemporarySuffix)) << other;
            ASSERT_EQ(readFile(d.file(other)), fresh) << "run " << i << ": " << other;
        }
    }
    EXPECT_GT(killedMidway, 10);
    ::waitpid(start(), &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{"t.prj"});
}

// A save stopped or killed in the moment between naming its finished file
// and renaming it over the target, with an unnamed or a named temporary
// file: the next save into the folder removes what a killed save left, and
// never the file of a save that is still alive.
struct PausedSaveCase {
    std::string name;
    bool named;
};

class SaveHeldBeforeRename : public ::testing::TestWithParam<PausedSaveCase> {
protected:
    void SetUp() override {
        ProjectBuilder b(12);
        b.room("big").grid(20, 30);
        writeFile(in.file("in.prj"), b.build());
        ASSERT_EQ(loadProjectAndProcessBlocks(in.file("in.prj").c_str(), project), 0);
        ASSERT_EQ(saveProjectWithProcessBlocks(in.file("image.prj").c_str(), project), 0);
        image = readFile(in.file("image.prj"));
        writeFile(d.file("t.prj"), old);
    }

    // Forks a save of the project over t.prj that sends itself `signal` just
    // before the rename.
    pid_t startSave(int signal) {
        const pid_t child = ::fork();
        if (child == 0) {
            signalBeforeRename = signal;
            refuseUnnamed = GetParam().named;
            setReplaceFaultHook(signalAtRename);
            _exit(saveProjectWithProcessBlocks(d.file("t.prj").c_str(), project) == 0 ? 0 : 1);
        }
        return child;
    }

    // The temporary files in the folder, each checked to hold the new project.
    std::vector<std::string> temporaries() {
        std::vector<std::string> found = filesIn(d.path());
        std::erase(found, "t.prj");
        std::erase(found, "other.prj");
        for (const std::string& name : found) EXPECT_EQ(readFile(d.file(name)), image) << name;
        return found;
    }

    static bool signalAtRename(ReplaceStage stage) {
        if (stage == ReplaceStage::Unnamed) return refuseUnnamed;
        if (stage == ReplaceStage::Rename) ::raise(signalBeforeRename);
        return false;
    }
    static inline int signalBeforeRename = 0;
    static inline bool refuseUnnamed = false;

    TempDir in, d;
    Project project;
    Bytes image;
    const Bytes old = {'o', 'l', 'd'};
};

TEST_P(SaveHeldBeforeRename, KilledLeavesATemporaryThatTheNextSaveRemoves) {
    const pid_t child = startSave(SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(d.file("t.prj")), old);
    ASSERT_EQ(temporaries().size(), 1u) << "the kill came before the temporary file had a name";

    ASSERT_EQ(saveProjectWithProcessBlocks(d.file("other.prj").c_str(), project), 0);
    EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"other.prj", "t.prj"}));
    EXPECT_EQ(readFile(d.file("t.prj")), old);
}

TEST_P(SaveHeldBeforeRename, StoppedKeepsItsTemporaryAndFinishesWhenContinued) {
    const pid_t child = startSave(SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::vector<std::string> pending = temporaries();
    EXPECT_EQ(pending.size(), 1u);

    EXPECT_EQ(saveProjectWithProcessBlocks(d.file("other.prj").c_str(), project), 0);
    EXPECT_EQ(temporaries(), pending);

    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(d.file("t.prj")), image);
    EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"other.prj", "t.prj"}));
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SaveHeldBeforeRename,
                         ::testing::Values(PausedSaveCase{"Unnamed", false}, PausedSaveCase{"Named", true}),
                         testing::caseName);

// A save removes only what a killed save of its own may have left: names
// of exactly its form, ".vesmarel-", 8 lower-case hexadecimal digits, ".tmp",
// or an empty copy of an in-place write (".old"), of a file with no other
// name. Anything else that looks like one is somebody else's, and a copy
// that holds anything may be the only whole old project.
struct LeftoverCase {
    std::string name;
    std::string file;
    bool removed;
    Bytes contents = {'x'};
    bool hardLinked = false;  // the file has another name, outside the folder
};

class LeftInTheFolder : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftInTheFolder, IsRemovedByASaveOnlyIfItIsATemporaryName) {
    TempDir d;
    writeFile(d.file("in.prj"), smallProject());
    Project project;
    ASSERT_EQ(loadProjectAndProcessBlocks(d.file("in.prj").c_str(), project), 0);
    writeFile(d.file(GetParam().file), GetParam().contents);
    const TempDir elsewhere;
    if (GetParam().hardLinked) fs::create_hard_link(d.path() / GetParam().file, elsewhere.path() / "kept");
    ASSERT_EQ(saveProjectWithProcessBlocks(d.file("t.prj").c_str(), project), 0);
    EXPECT_EQ(fs::exists(d.path() / GetParam().file), !GetParam().removed);
    if (GetParam().hardLinked) {
        EXPECT_EQ(readFile(elsewhere.file("kept")), GetParam().contents);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, LeftInTheFolder,
    ::testing::Values(LeftoverCase{"TemporaryName", ".vesmarel-0123abcd.tmp", true},
                      LeftoverCase{"OneCharacterMore", ".vesmarel-0123abcdX.tmp", false},
                      LeftoverCase{"NineDigits", ".vesmarel-0123abcde.tmp", false},
                      LeftoverCase{"SevenDigits", ".vesmarel-0123abc.tmp", false},
                      LeftoverCase{"UpperCaseDigits", ".vesmarel-0123ABCD.tmp", false},
                      LeftoverCase{"NotHexadecimal", ".vesmarel-0123abcg.tmp", false},
                      LeftoverCase{"LongerEnding", ".vesmarel-0123abcd.tmpx", false},
                      LeftoverCase{"CopyOfAnInPlaceWrite", ".vesmarel-0123abcd.old", false},
                      LeftoverCase{"EmptyCopyOfAnInPlaceWrite", ".vesmarel-0123abcd.old", true, {}},
                      LeftoverCase{
                          "TemporaryNameOfAFileWithAnotherName", ".vesmarel-0123abcd.tmp", false, {'x'}, true}),
    testing::caseName);

// The Windows build's save locks its temporary file with LockFileEx, one
// byte at 2^62, which Wine makes a POSIX record lock held by its server: a
// Linux save leaves a temporary file under such a lock alone, as it does one
// under a flock.
TEST(LeftInTheFolder, UnderAPosixRecordLockIsLeftAlone) {
    TempDir d;
    writeFile(d.file("in.prj"), smallProject());
    Project project;
    ASSERT_EQ(loadProjectAndProcessBlocks(d.file("in.prj").c_str(), project), 0);
    const std::string held = d.file(".vesmarel-0123abcd.tmp");
    writeFile(held, {'x'});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(held.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = off_t{1} << 62;
        lock.l_len = 1;
        const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        _exit(0);
    }
    ::close(ready[1]);
    char ok = 'n';
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(saveProjectWithProcessBlocks(d.file("t.prj").c_str(), project), 0);
    EXPECT_TRUE(fs::exists(held));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Abandoned once nobody holds it.
    EXPECT_EQ(saveProjectWithProcessBlocks(d.file("t.prj").c_str(), project), 0);
    EXPECT_FALSE(fs::exists(held));
}

// The signals that end a program politely remove a named temporary file
// (one is used where the file system has no unnamed ones) before the
// program stops.
struct SignalCase {
    std::string name;
    int signal;
    bool targetExists;
};

class SignalDuringSave : public ::testing::TestWithParam<SignalCase> {};

int signalToRaise = 0;
int writesSeen = 0;
bool raiseOnSecondWrite(ReplaceStage stage) {
    if (stage == ReplaceStage::Unnamed) return true;
    if (stage == ReplaceStage::Write && ++writesSeen == 2) ::raise(signalToRaise);
    return false;
}

TEST_P(SignalDuringSave, RemovesTheTemporaryFile) {
    TempDir d;
    ProjectBuilder b(7);
    b.room("big").grid(100, 250);
    writeFile(d.file("in.prj"), b.build());
    Project project;
    ASSERT_EQ(loadProjectAndProcessBlocks(d.file("in.prj").c_str(), project), 0);
    const Bytes old = {'o', 'l', 'd'};
    if (GetParam().targetExists) writeFile(d.file("t.prj"), old);
    const auto before = filesIn(d.path());

    const pid_t child = ::fork();
    if (child == 0) {
        signalToRaise = GetParam().signal;
        setReplaceFaultHook(raiseOnSecondWrite);
        saveProjectWithProcessBlocks(d.file("t.prj").c_str(), project);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save ran to its end";
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_EQ(filesIn(d.path()), before);
    if (GetParam().targetExists) {
        EXPECT_EQ(readFile(d.file("t.prj")), old);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringSave,
                         ::testing::Values(SignalCase{"InterruptOverTarget", SIGINT, true},
                                           SignalCase{"TerminateOverTarget", SIGTERM, true},
                                           SignalCase{"HangUpOverTarget", SIGHUP, true},
                                           SignalCase{"TerminateWithoutTarget", SIGTERM, false}),
                         testing::caseName);

// A signal that comes as the rename that puts the new file in place
// returns: the file under the temporary name is then the target, and the
// clean-up must not take it for the temporary file. strace holds the
// rename's return back, so that the signal lands in that moment.
TEST(Interrupted, SignalAsTheRenameReturnsLeavesTheWholeNewFile) {
    const char* const strace = "/usr/bin/strace";
    if (::access(strace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    TempDir in, d, scratch;
    const std::string source = in.file("in.prj");
    writeFile(source, smallProject());
    const std::string target = d.file("t.prj");
    ASSERT_EQ(runProgram(VESMAREL_CLI, {"light", source, "-o", target}, scratch.path()).exitCode, 0);
    const Bytes fresh = readFile(target);
    writeFile(target, {'o', 'l', 'd'});

    const char* argv[] = {strace,         "-f",
                          "-o",           "/dev/null",
                          "-e",           "trace=renameat,renameat2",
                          "-e",           "inject=renameat,renameat2:delay_exit=3000000",
                          VESMAREL_CLI,   "light",
                          source.c_str(), "-o",
                          target.c_str(), nullptr};
    pid_t tracer = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&tracer, strace, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The rename has been made once the target holds the new bytes.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(target) != fresh && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (readFile(target) != fresh) {
        ::kill(tracer, SIGKILL);
        ::waitpid(tracer, nullptr, 0);
        GTEST_SKIP() << "strace could not trace the program here";
    }
    const std::string children = "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
    const Bytes listed = readFile(children);
    const pid_t program = std::atoi(textOf(listed).c_str());
    ASSERT_GT(program, 0);
    ::kill(program, SIGTERM);
    ::waitpid(tracer, nullptr, 0);

    EXPECT_EQ(readFile(target), fresh) << "the new file was emptied";
    EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{"t.prj"});
}

// ---- a file rewritten while it is loaded

// Another program keeps cutting the file short and writing it again while
// it is loaded: every load ends with the project, or with a message, never a
// signal.
TEST(RewrittenWhileLoading, GivesTheProjectOrAMessage) {
    TempDir d;
    const std::string path = d.file("p.prj");
    const Bytes whole = bigProject(5);
    writeFile(path, whole);
    const pid_t writer = ::fork();
    if (writer == 0) {
        build::Random random(11);
        while (true) {
            const int fd = ::open(path.c_str(), O_WRONLY);
            (void)!::ftruncate(fd, static_cast<off_t>(random.next() % whole.size()));
            (void)!::pwrite(fd, whole.data(), whole.size(), 0);
            ::close(fd);
        }
    }
    int loaded = 0, refused = 0;
    for (int i = 0; i < 60; ++i) {
        Project project;
        LoadReport report;
        const int result = loadProjectAndProcessBlocks(path.c_str(), project, &report);
        if (result == 0) {
            ++loaded;
        } else {
            ++refused;
            // Cut before it was opened, or while it was read.
            EXPECT_THAT(report.error, AnyOf(StartsWith("'" + path + "' is not a valid project: "),
                                            "cannot read '" + path + "': it changed while it was read"));
            EXPECT_EQ(result, report.error.starts_with("cannot read") ? kLoadCannotOpen : kLoadMalformed);
        }
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(loaded + refused, 60);
}

}  // namespace
}  // namespace vesmarel
