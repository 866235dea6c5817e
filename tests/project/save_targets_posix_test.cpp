// Saving onto what is already there on a Linux file system: links of every
// kind, hard links, owners, modes, extended attributes and ACLs, read-only
// files and folders, devices and long names. Cases "as a user" run the
// program as nobody:nogroup with setpriv.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "tests/project/file_system_posix_fixture.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

// One save scenario: prepare builds the folder's contents, the CLI saves the input to target, and
// check inspects what remains, whether the save was expected to succeed or fail.
struct SaveCase {
    std::string name;
    // Makes what the target runs into inside `d` (a folder anyone can enter).
    std::function<void(const TempDir& d, const Bytes& old)> prepare;
    std::string target;  // given to -o, inside `d`
    // Runs the command as nobody:nogroup instead of root, which changes which permission bits
    // apply.
    bool asNobody;
    // Checks the folder afterwards; the new project is `image`.
    std::function<void(const TempDir& d, const Bytes& old, const Bytes& image)> check;
    // Compared with the text after "cannot save '<target>': " in the error output; an empty string
    // means exit code 0 is expected.
    std::string failure;  // the message's reason, or empty for success
};

// The link must still be a symbolic link with the same text, so the save went through it instead
// of putting a regular file in its place.
void expectLink(const TempDir& d, const std::string& link, const std::string& to) {
    EXPECT_TRUE(fs::is_symlink(d.path() / link));
    EXPECT_EQ(fs::read_symlink(d.path() / link).string(), to);
}

std::vector<SaveCase> saveCases() {
    // Writes the old bytes, then sets owner and mode exactly; as prepare runs as root, chown to
    // any owner succeeds.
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
            // Masking with 07777 keeps the permission and special bits and drops the file-type
            // bits.
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{name});
        };
    };
    // For failing cases: the old bytes are intact and no temporary file remains beside them.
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
             // A relative link target resolves against the link's own folder, here the same one.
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
             // An absolute link into sub; the check requires sub to hold only real.prj afterwards,
             // so nothing is left beside the real file either.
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
             // a.prj points to b.prj, which points to real.prj; saving to a.prj must reach
             // real.prj and leave both links as they were.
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
             // The link names a file that does not exist yet; the save creates it under that name
             // and leaves the link in place.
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
             // Equal inode numbers show both names still share one file, which replacing a.prj by
             // renaming a new file onto it would not preserve.
             EXPECT_EQ(statOf(d.file("a.prj")).st_ino, statOf(d.file("b.prj")).st_ino);
             EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"a.prj", "b.prj"}));
         },
         ""},
        // A longer old file: no byte of its old tail may stay on either name.
        {"LongerHardLinkedFileIsCutToTheNewLength",
         [](const TempDir& d, const Bytes&) {
             // The old content is twice the size of smallProject(), so a save that only overwrites
             // without truncating would leave a tail of 'x' bytes.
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
             // The save fails, and the file behind the link keeps its old bytes.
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
             // The file is handed to nobody below, so it is writable by its owner while the folder
             // stays closed to nobody.
             writeFile(d.file("ro/t.prj"), old);
             ::chown(d.file("ro/t.prj").c_str(), nobodyUid(), nogroupGid());
         },
         "ro/t.prj", true,
         [](const TempDir& d, const Bytes& old, const Bytes&) {
             // Even though nobody owns the file, it keeps its old bytes and no other file appears
             // in the closed folder.
             EXPECT_EQ(readFile(d.file("ro/t.prj")), old);
             EXPECT_EQ(filesIn(d.path() / "ro"), std::vector<std::string>{"t.prj"});
         },
         "permission denied"},
        {"CharacterDeviceIsWrittenInto",
         [](const TempDir& d, const Bytes&) {
             // Character device 1,3, the null device on Linux: writing succeeds and keeps nothing,
             // so only the node's type and the folder's contents are checked.
             ASSERT_EQ(::mknod(d.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         "null", false,
         [](const TempDir& d, const Bytes&, const Bytes&) {
             // The node is still a character device, not replaced by a regular file.
             EXPECT_TRUE(S_ISCHR(statOf(d.file("null")).st_mode));
             EXPECT_EQ(filesIn(d.path()), std::vector<std::string>{"null"});
         },
         ""},
        {"DeviceWithNoSpaceLeft",
         [](const TempDir& d, const Bytes&) {
             // Device 1,7 is Linux's full device, where every write fails with ENOSPC, giving "no
             // space left on the device".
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
             // The link must still lead to the device after the save.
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
             // 251 characters plus ".prj" make 255 bytes, the maximum length of a single name on
             // common Linux file systems.
             EXPECT_EQ(readFile(d.file(std::string(251, 'n') + ".prj")), image);
             EXPECT_EQ(filesIn(d.path()).size(), 1u);
         },
         ""},
        {"NewNameOf255Bytes", [](const TempDir&, const Bytes&) {}, std::string(255, 'm'), true,
         [](const TempDir& d, const Bytes&, const Bytes& image) {
             // A new 255-byte name created while running as nobody must exist with the new bytes
             // and belong to nobody.
             EXPECT_EQ(readFile(d.file(std::string(255, 'm'))), image);
             EXPECT_EQ(statOf(d.file(std::string(255, 'm'))).st_uid, nobodyUid());
         },
         ""},
    };
}

class SaveOnDisk : public OnDisk, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveOnDisk, KeepsItsPromises) {
    // Chown, mknod and running as nobody all need root, so the whole suite is skipped otherwise.
    if (!runsAsRoot()) GTEST_SKIP() << "not root";
    const SaveCase& c = GetParam();
    TempDir d;
    // 0777 lets nobody create and rename files in the case's folder.
    ASSERT_EQ(::chmod(d.path().c_str(), 0777), 0);
    c.prepare(d, old);
    // A folder of the target's that the case made stays root's and closed to others.
    if (fs::is_directory(d.path() / "ro")) ::chmod((d.path() / "ro").c_str(), 0755);
    // c.target is relative to d; the full path is what the CLI receives and what appears in the
    // message.
    const std::string target = d.file(c.target);

    // input and expected come from OnDisk: the project to save and the bytes a successful save
    // must leave.
    const auto r = run({"light", input, "-o", target}, c.asNobody);
    if (c.failure.empty()) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
        // Exit code 2 and the exact error line, trailing newline included, with the case's reason
        // after the target.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vesmarel-cli: cannot save '" + target + "': " + c.failure + "\n");
    }
    // The check runs in both outcomes, so a failed save is also checked for what it left on disk.
    c.check(d, old, expected);
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveOnDisk, ::testing::ValuesIn(saveCases()), testing::caseName);

// Extended attributes, ACLs among them, stay on a replaced file.
TEST_F(OnDisk, ExtendedAttributesAreKept) {
    // A fresh file inside the fixture's folder, replaced by the save below.
    const std::string target = dir.file("t.prj");
    writeFile(target, old);
    const std::string value = "kept";
    // Not every file system accepts user.* attributes; if the set fails, the test is skipped with
    // errno's text.
    if (::setxattr(target.c_str(), "user.vesmarel", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    const auto r = run({"light", input, "-o", target});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(target), expected);
    // Zero-filled and larger than the value, so the string built from it always ends at the
    // value's end.
    char got[16] = {};
    // The attribute still exists after the save and has the same length as before.
    EXPECT_EQ(::getxattr(target.c_str(), "user.vesmarel", got, sizeof got), static_cast<ssize_t>(value.size()));
    EXPECT_EQ(std::string(got), value);
}

// ---- access kept on replace

// A folder's default ACL gives a new file access of its own: a replaced
// file must keep exactly the access it had, its own ACL or none.
struct DefaultAclCase {
    // Names the test instance.
    std::string name;
    // An ACL entry set on the project file itself before the save; empty leaves the file with only
    // mode bits.
    std::string ownAcl;              // given with setfacl -m, or empty for none
    // Extra CLI options placed between "light -i" and the path; "--backup" also checks the backup
    // file.
    std::vector<std::string> extra;  // options after "light -i"
};

class DefaultAcl : public OnDisk, public ::testing::WithParamInterface<DefaultAclCase> {};

TEST_P(DefaultAcl, IsNotAppliedToAReplacedFile) {
    if (!runsAsRoot()) GTEST_SKIP() << "not root";
    const DefaultAclCase& c = GetParam();
    TempDir d;
    // 0755 keeps nobody out of creating files here, so only the default ACL could grant nobody
    // access.
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    // The default ACL would give nobody read and write access to any file later created in this
    // folder; if setfacl fails, the test is skipped.
    if (std::system(("setfacl -d -m u:nobody:rw,g::rwx " + d.path().string() + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no default ACLs here (setfacl is in the acl package)";
    const std::string project = d.file("p.prj");
    writeFile(project, readFile(input));
    // The project file inherited the folder's default ACL when it was written; -b removes that so
    // it starts with no extended ACL.
    ASSERT_EQ(std::system(("setfacl -b " + project).c_str()), 0);
    // 0640 gives others no access, so without an ACL entry nobody cannot open the file.
    ASSERT_EQ(::chmod(project.c_str(), 0640), 0);
    if (!c.ownAcl.empty()) {
        ASSERT_EQ(std::system(("setfacl -m " + c.ownAcl + " " + project).c_str()), 0);
    }
    // The access ACL and the mode are recorded before the save and must be identical afterwards.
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
        // Without its own ACL, nobody must still be refused, showing the folder's default ACL was
        // not applied to the replaced file.
        const auto asNobody = run({"check", project}, true);
        EXPECT_EQ(asNobody.exitCode, 2);
        EXPECT_EQ(asNobody.err, "vesmarel-cli: cannot open '" + project + "': permission denied\n");
    }
    if (!c.extra.empty()) {
        // The backup, named with a trailing "~", holds the input's bytes and the same ACL and mode
        // as the original.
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

TEST_F(OnDisk, ControlCharactersInANameAreEscaped) {
    // The folder "new\nline\tand\x1b" does not exist, so the save fails for lack of a folder
    // rather than for the name itself.
    const auto r = run({"light", input, "-o", dir.file("new\nline\tand\x1b/x.prj")});
    EXPECT_EQ(r.exitCode, 2);
    // Newline and tab are shown as \n and \t, and the escape byte as \x1B in uppercase hex, so the
    // message stays on a single line.
    EXPECT_EQ(r.err,
              "vesmarel-cli: cannot save '" + dir.file("new\\nline\\tand\\x1B/x.prj") + "': no such file or folder\n");
}

}  // namespace
}  // namespace vesmarel
