// Backups of `light -i` on a Linux file system: a new file of its own
// holding exactly the old project, with the project's access, named as cp
// and mv name theirs.
#include <sys/stat.h>
#include <sys/xattr.h>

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

// What lies around `x.prj` before `light -i OPTIONS x.prj`, and what must
// lie there after it.
struct BackupCase {
    std::string name;
    // Makes the folder around `x.prj`, which holds the project `original`.
    std::function<void(const TempDir& d, const Bytes& original)> prepare;
    std::vector<std::string> options;  // between "-i" and the project
    // When true, the save runs through the second argument of `run` as an unprivileged user; when
    // false, it runs as root, which the test requires of its own process anyway.
    bool asNobody;
    // Checks the folder; `image` is the lit project.
    std::function<void(const TempDir& d, const Bytes& original, const Bytes& image)> check;
    // An empty reason expects exit 0; otherwise the run must exit 2 and print exactly this reason
    // in its one error line.
    std::string failure;  // the reason the save is refused, or empty
};

// Builds the cases from small factories: `kept`, `sameAccess` and `files` make checks, `withFiles`
// and `chmodded` make preparations, and `then` chains two checks so that one case can assert both.
std::vector<BackupCase> backupCases() {
    // `backup` is a file of its own holding the original, and x.prj the lit project.
    const auto kept = [](const std::string& backup) {
        return [=](const TempDir& d, const Bytes& original, const Bytes& image) {
            EXPECT_EQ(readFile(d.file("x.prj")), image);
            EXPECT_EQ(readFile(d.file(backup)), original);
            const auto st = statOf(d.file(backup), false);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // A single link shows that the backup is a new inode, not the project reached through
            // a hard link, which is what the HardLink case depends on.
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(statOf(d.file("x.prj")).st_nlink, 1u);
        };
    };
    // Both checks are captured by value, so the chained check stays valid after the factory call
    // returns and can be stored in a case.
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
            // Only the permission bits are compared; the file type is left to the S_ISREG check in
            // `kept`.
            EXPECT_EQ(copy.st_mode & 07777, project.st_mode & 07777);
            EXPECT_EQ(copy.st_uid, project.st_uid);
            EXPECT_EQ(copy.st_gid, project.st_gid);
            // The ACL and the user attribute of the backup must equal the project's, whatever
            // values the preparation left on the project.
            for (const char* name : {"system.posix_acl_access", "user.vesmarel"})
                EXPECT_EQ(attribute(d.file(backup), name), attribute(d.file("x.prj"), name)) << name;
        };
    };
    const auto keptWithItsAccess = then(kept("x.prj~"), sameAccess("x.prj~"));
    const auto files = [](std::vector<std::string> names) {
        return [=](const TempDir& d, const Bytes&, const Bytes&) { EXPECT_EQ(filesIn(d.path()), names); };
    };
    // After a refused save, the project keeps its original bytes, the older backup planted by
    // `chmodded` is untouched, and no other file is left beside them.
    const auto refusedLeavingAlone = [](const TempDir& d, const Bytes& original, const Bytes&) {
        EXPECT_EQ(readFile(d.file("x.prj")), original);
        EXPECT_EQ(textOf(readFile(d.file("x.prj~"))), "older backup\n");
        EXPECT_EQ(filesIn(d.path()), (std::vector<std::string>{"x.prj", "x.prj~"}));
    };
    const auto withFiles = [](std::vector<std::string> names) {
        return [=](const TempDir& d, const Bytes&) {
            // Each planted file holds "old", so its bytes differ from the project's original and a
            // check can tell them apart.
            for (const std::string& name : names) writeFile(d.file(name), Bytes{'o', 'l', 'd'});
        };
    };
    // The uid and gid default to 0, so a call with only a mode leaves the project owned by root;
    // each preparation also plants an older backup at x.prj~ for refusedLeavingAlone to find
    // again.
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
             // The link points outside the project folder, and the check reads the victim
             // afterwards to show that its single byte 'v' was not overwritten.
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
             // A non-zero status from setfacl skips the case rather than failing it, since some
             // file systems or hosts have no ACL support.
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
                  // The backup's ACL must be non-empty as well as equal to the project's, so the
                  // case cannot pass when neither file has an ACL.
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
                  // The save is refused, so the project keeps its original bytes and no backup is
                  // added beside the one at the highest number.
                  EXPECT_EQ(readFile(d.file("x.prj")), original);
              }),
         "its numbered backups have reached the highest number, ~18446744073709551615~"},
    };
}

class Backup : public OnDisk, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(Backup, KeepsTheOldFileAsANewFileOfItsOwn) {
    // Every case needs root, because the preparations chown files and some cases run the save as
    // another user.
    if (!runsAsRoot()) GTEST_SKIP() << "not root";
    const BackupCase& c = GetParam();
    TempDir d;
    // The folder is opened to all users, so a save run as nobody can create files in it.
    ASSERT_EQ(::chmod(d.path().c_str(), 0777), 0);
    const Bytes original = readFile(input);
    writeFile(d.file("x.prj"), original);
    ::chmod(d.file("x.prj").c_str(), 0644);
    c.prepare(d, original);
    // GTEST_SKIP inside `prepare` only returns from that lambda, so the test checks IsSkipped
    // itself before it runs the save.
    if (IsSkipped()) return;
    std::vector<std::string> args = {"light", "-i"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(d.file("x.prj"));

    // With nothing masked, a backup made with the usual permissions is open to all.
    const mode_t mask = ::umask(0);
    // The old umask is restored right after the run and before any check, so later tests in the
    // process see the mask they had before.
    const auto r = run(args, c.asNobody);
    ::umask(mask);
    if (c.failure.empty()) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "vesmarel-cli: cannot save '" + d.file("x.prj") + "': " + c.failure + "\n");
    }
    // The check runs whatever the exit code was, so a refused case still verifies that nothing on
    // disk changed; `expected` is the lit image of `input`.
    c.check(d, original, expected);
}

INSTANTIATE_TEST_SUITE_P(OfInPlaceSaves, Backup, ::testing::ValuesIn(backupCases()), testing::caseName);

}  // namespace
}  // namespace vesmarel
