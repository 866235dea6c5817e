// What a save leaves in its folder on Linux, and what the next save clears
// away: temporary files of saves that were killed, stopped or could not
// remove them (an append-only folder), and files that only look like ours.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "project/files/file_io.h"
#include "project/format/saver.h"
#include "tests/project/file_system_posix_fixture.h"
#include "ui/project_blocks.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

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

}  // namespace
}  // namespace vesmarel
