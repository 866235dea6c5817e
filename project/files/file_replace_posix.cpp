// Saving on POSIX systems.
//
// A regular target is replaced by a temporary file in its folder. On Linux
// the temporary file has no name until it is complete (O_TMPFILE, then
// linkat); elsewhere, or where the file system lacks that, it has a named
// one, which SIGINT, SIGTERM and SIGHUP remove before the process ends.
//
// A named temporary file, and an in-place write's copy, is locked (flock, and
// a POSIX record lock that the Windows build under Wine sees) by its save for
// as long as it has its name, and a process that dies holds no lock: so a
// temporary file that nobody holds was left by a save killed outright
// (SIGKILL, between naming it and renaming it over the target), and the next
// save into that folder removes it. The Windows build's saves lock theirs
// with LockFileEx, which Wine makes a POSIX record lock: a file under either
// lock is never touched. Neither is a file with other hard links, nor a copy
// that holds anything (it may be the only whole old project). Where a file
// cannot be removed (an append-only folder), it is emptied, and the next save
// takes it as its own rather than making another.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "project/files/file_owner.h"
#include "project/files/file_system.h"
#include "project/files/interruptions.h"

namespace vesmarel {

namespace {

using namespace file_system;

// ---- interruptions

// The one temporary name that an interruption removes. Only plain data, so
// that the signal handler may read it.
char pendingName[kTemporaryNameLength + 1];
int pendingFolder = -1;
int pendingFile = -1;  // a writable descriptor of it, to empty it where it cannot be removed
volatile sig_atomic_t pendingArmed = 0;

struct sigaction previousActions[std::size(kInterruptSignals)];
bool installed[std::size(kInterruptSignals)];

extern "C" void removePendingAndStop(int signal) {
    const int interruptedErrno = errno;
    // Emptied only where it is there but cannot be removed: a name that is
    // gone may have been renamed onto the target.
    if (pendingArmed && ::unlinkat(pendingFolder, pendingName, 0) != 0 && errno != ENOENT && pendingFile >= 0)
        (void)!::ftruncate(pendingFile, 0);
    pendingArmed = 0;
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
        if (kInterruptSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
    }
    // Delivered with its previous action once this handler returns.
    ::raise(signal);
    errno = interruptedErrno;
}

// While it lives, an interruption removes the armed temporary file first.
// Signals that the process ignores stay ignored.
class InterruptCleanup {
public:
    InterruptCleanup() {
        struct sigaction action {};
        action.sa_handler = removePendingAndStop;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
            struct sigaction current {};
            ::sigaction(kInterruptSignals[i], nullptr, &current);
            installed[i] = current.sa_handler != SIG_IGN;
            if (installed[i]) ::sigaction(kInterruptSignals[i], &action, &previousActions[i]);
        }
    }
    ~InterruptCleanup() {
        disarm();
        for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
            if (installed[i]) ::sigaction(kInterruptSignals[i], &previousActions[i], nullptr);
        }
    }
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

    void arm(int folder, const std::string& name, int file = -1) {
        pendingArmed = 0;
        name.copy(pendingName, kTemporaryNameLength);
        pendingName[kTemporaryNameLength] = '\0';
        pendingFolder = folder;
        pendingFile = file;
        pendingArmed = 1;
    }
    void disarm() { pendingArmed = 0; }
};

// ---- writing

// A descriptor as the shared parts of saving see it.
class PosixFile final : public SystemFile {
public:
    PosixFile() = default;
    explicit PosixFile(int fd) : fd_(fd) {}

    int get() const { return fd_.get(); }
    explicit operator bool() const { return static_cast<bool>(fd_); }
    bool reset(int fd = -1) { return fd_.reset(fd); }

    long long readSome(std::uint8_t* into, std::size_t size) override {
        while (true) {
            const ssize_t got = ::read(fd_.get(), into, size);
            if (got >= 0 || errno != EINTR) return got;
        }
    }
    long long writeSome(const std::uint8_t* from, std::size_t size) override {
        while (true) {
            const ssize_t written = ::write(fd_.get(), from, size);
            if (written >= 0 || errno != EINTR) return written;
        }
    }
    bool rewind() override { return ::lseek(fd_.get(), 0, SEEK_SET) == 0; }
    bool truncate(std::uint64_t length) override { return ::ftruncate(fd_.get(), static_cast<off_t>(length)) == 0; }
    bool flush() override { return ::fsync(fd_.get()) == 0; }

private:
    UniqueFd fd_;
};

// Writes the image into a new file, each piece sent on to the disk as soon
// as it is written (Linux), so that the disk works while the rest is encoded
// and the flush that follows has less to wait for. Only a start: the flush
// still waits for every byte and reports what failed.
Expected<void> writeImageStartingWriteback(PosixFile& file, const ImageWriter& writeImage) {
#ifdef SYNC_FILE_RANGE_WRITE
    off64_t offset = 0;
    const auto write = [&](std::span<const std::uint8_t> piece) -> Expected<void> {
        if (auto written = writeAll(file, piece); !written) return written;
        ::sync_file_range(file.get(), offset, static_cast<off64_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
        offset += static_cast<off64_t>(piece.size());
        return {};
    };
    return streamImage(writeImage, write);
#else
    return writeImageTo(file, writeImage);
#endif
}

// Whether a process other than this one holds a POSIX record lock on the
// file that conflicts with reading it: Wine makes the LockFileEx of a
// Windows program one. An open file description lock is taken to find out,
// and held until `fd` is closed, so that no such lock is taken meanwhile.
bool recordLockedElsewhere(int fd) {
#ifdef F_OFD_SETLK
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return false;
    return errno == EAGAIN || errno == EACCES;
#else
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
#endif
}

// Where a save's record lock on its temporary file or copy lies: one byte far
// beyond the end, as the Windows build's LockFileEx lies, so that a Windows
// save under Wine sees the file as held.
constexpr off_t kTemporaryLockOffset = off_t{1} << 62;

// Locks a file that this save made (flock, and a record lock for Wine's
// saves), unless another save holds it already: false then. Where the file
// system has no locks, the file goes unlocked.
bool lockAsOurs(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
#ifdef F_OFD_SETLK
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kTemporaryLockOffset;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return errno != EAGAIN && errno != EACCES;
#endif
    return true;
}

// ---- the target

struct Target {
    std::string path;    // the final file, after following symbolic links
    std::string folder;  // its folder
    std::string name;    // its name in that folder
    bool exists = false;
    struct stat st {};
};

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Sets the target's folder and name from its path.
void nameParts(Target& target) {
    target.folder = folderOf(target.path);
    const auto slash = target.path.find_last_of('/');
    target.name = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
}

// Follows symbolic links to the file that `path` finally names, which need
// not exist yet (a dangling link names the file to create).
Expected<void> resolve(const char* path, Target& target) {
    std::string current = path;
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) return systemFailure();
            target.path = current;
            target.exists = false;
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.path = current;
            target.exists = true;
            target.st = st;
            break;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0) return systemFailure();
        link.resize(static_cast<std::size_t>(length));
        current = link.starts_with('/') ? link : folderOf(current) + "/" + link;
        if (hop == 40) return systemFailure(ELOOP);
    }
    nameParts(target);
    return {};
}

// Whether the caller may not write the file. Root may write any file, but
// one without any write permission is read-only for root too.
bool isReadOnly(const Target& target) {
    if (::geteuid() == 0) return (target.st.st_mode & 0222) == 0;
    return ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Whether a save to the target may go ahead: it is refused before anything
// is written for a folder, or a regular file that the caller may not write.
Expected<void> writable(const Target& target) {
    if (!target.exists) return {};
    if (S_ISDIR(target.st.st_mode)) return Failure{kIsDirectory};
    if (S_ISREG(target.st.st_mode) && isReadOnly(target)) return Failure{kReadOnly};
    return {};
}

// The name `path` itself, not followed if it is a link, as the target of a
// replacement: whatever is there gives way to the new file.
Expected<void> named(const char* path, Target& target) {
    target.path = path;
    nameParts(target);
    target.exists = ::lstat(path, &target.st) == 0;
    if (!target.exists && errno != ENOENT) return systemFailure();
    if (target.exists && S_ISDIR(target.st.st_mode)) return Failure{kIsDirectory};
    return {};
}

// ---- temporary files left by killed saves

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A temporary file or copy that a killed or failed save left and that could
// not be removed (an append-only folder): emptied, locked by this save, and
// taken as its own instead of a new one.
struct Leftover {
    UniqueFd locked;  // holds the lock
    PosixFile file;   // open for reading and writing
    std::string name;
};

// What the clean-up of a folder keeps for the save: at most one of each kind.
struct Leftovers {
    Leftover temporary;
    Leftover copy;
};

// Whether the clean-up may take the file away: a regular file with no other
// name (emptying or removing a hard link would reach the other names), and,
// for a copy, one that holds nothing.
bool mayClean(const struct stat& st, bool copy) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && (!copy || st.st_size == 0);
}

// Removes the temporary file `name` if no live save holds its lock. The
// lock, taken before the name is checked and held until it is removed, keeps
// a save from taking a file back that is about to go, and the check keeps
// this from removing a file that a save renamed meanwhile. A file that
// cannot be removed is kept in `leftover`, when that is still free and the
// file this process's own.
void removeIfAbandoned(int folder, const char* name, bool copy, Leftover& leftover) {
    struct stat named;
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !mayClean(named, copy)) return;
    UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || recordLockedElsewhere(file.get())) return;
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0 || !mayClean(opened, copy) ||
        ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(opened, named))
        return;
    if (::unlinkat(folder, name, 0) == 0 || leftover.locked || opened.st_uid != ::geteuid()) return;
    PosixFile writable(::openat(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!writable || ::fstat(writable.get(), &named) != 0 || !sameFile(opened, named) || !mayClean(named, false) ||
        !writable.truncate(0))
        return;
    leftover.locked = std::move(file);
    leftover.file = std::move(writable);
    leftover.name = name;
}

// Removes the temporary files and empty copies that killed saves left in the
// folder; one of each kind that cannot be removed comes back in `leftovers`.
void removeAbandonedTemporaries(int folder, Leftovers& leftovers) {
    UniqueFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = listed ? ::fdopendir(listed.get()) : nullptr;
    if (!listing) return;
    listed.release();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view suffix = temporarySuffixOf(entry->d_name);
        if (suffix == kTemporarySuffix) removeIfAbandoned(folder, entry->d_name, false, leftovers.temporary);
        if (suffix == kCopySuffix) removeIfAbandoned(folder, entry->d_name, true, leftovers.copy);
    }
    ::closedir(listing);
}

// Whether `name` in the folder still names the file open as `fd`: in the
// moment before it was locked, another save may have taken it for abandoned.
bool stillNamed(int folder, const std::string& name, int fd) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(opened, named);
}

// ---- replacing

// Whether a replacement kept all of its model's metadata.
enum class Metadata { Kept, NotKept };

bool procFdAvailable() { return ::access("/proc/self/fd", X_OK) == 0; }

// Copies every extended attribute (ACLs included) of `from` to `to`.
bool copyExtendedAttributes(const char* from, int to) {
    ssize_t size = ::llistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::llistxattr(from, names.data(), names.size());
    if (size < 0) return false;
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        const ssize_t length = ::lgetxattr(from, name, nullptr, 0);
        if (length < 0) return false;
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t got = ::lgetxattr(from, name, value.data(), value.size());
        if (got < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) return false;
    }
    return true;
}

// Takes away the access ACL that a new file gets from its folder's default
// ACL, so that the file has only the access that its mode gives (and then
// that of the ACL copied from its model, if the model has one). False when
// it cannot be taken away.
bool dropInheritedAcl(int fd) {
    if (::fremovexattr(fd, "system.posix_acl_access") == 0) return true;
    return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
}

// A temporary file in the target's folder that becomes the target once it
// is complete, and is gone otherwise (emptied, where it cannot be removed).
// It takes the metadata of `model`: the target itself, or for a copy kept
// under another name, its original.
class Replacement {
public:
    Replacement(int folder, const Target& target, InterruptCleanup& cleanup, Leftover& leftover)
        : Replacement(folder, target, target, cleanup, leftover) {}
    Replacement(int folder, const Target& target, const Target& model, InterruptCleanup& cleanup, Leftover& leftover)
        : folder_(folder), target_(target), model_(model), cleanup_(cleanup), leftover_(leftover) {}
    ~Replacement() {
        file_.reset();
        if (!name_.empty() && !placed_ && ::unlinkat(folder_, name_.c_str(), 0) != 0) held_.truncate(0);
        held_.reset();
        extraLock_.reset();
        cleanup_.disarm();
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    Expected<void> open() {
        if (auto injected = injectedFailure(ReplaceStage::Open)) return *injected;
        if (leftover_.locked && model_.exists) return reuseLeftover();
        // A new file gets the usual permissions; one with a model its model's, below.
        const mode_t mode = model_.exists ? 0600 : 0666;
#ifdef O_TMPFILE
        if (procFdAvailable() && !injectedFault(ReplaceStage::Unnamed)) {
            file_.reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (file_) return holdThroughSecondDescriptor();
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return systemFailure();
        }
#endif
        return openNamed(kTemporarySuffix, mode);
    }

    // Gives the file the model's owner, mode, ACL and extended attributes,
    // and no access that a default ACL of the folder would add. Where the
    // owner or an attribute cannot be given, the file still gets the mode
    // (without set-user and set-group bits, which would then name the wrong
    // owner) and what attributes it can: Metadata::NotKept.
    Expected<Metadata> keepMetadata() {
        if (!model_.exists) return Metadata::Kept;
        const struct stat& st = model_.st;
        struct stat mine;
        if (::fstat(file_.get(), &mine) != 0) return systemFailure();
        bool ownerKept = true;
        if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
            ::fchown(file_.get(), st.st_uid, st.st_gid) != 0) {
            if (errno != EPERM) return systemFailure();
            ownerKept = false;
        }
        const bool aclDropped = dropInheritedAcl(file_.get());
        if (::fchmod(file_.get(), st.st_mode & (ownerKept ? 07777 : 0777)) != 0) {
            if (!ownerKept) return Metadata::NotKept;
            return systemFailure();
        }
        const bool attributesKept = copyExtendedAttributes(model_.path.c_str(), file_.get());
        return ownerKept && aclDropped && attributesKept ? Metadata::Kept : Metadata::NotKept;
    }

    Expected<void> write(const ImageWriter& writeImage) { return writeImageStartingWriteback(file_, writeImage); }

    Expected<void> commit() {
        if (auto flushed = flush(file_); !flushed) return flushed;
        if (auto injected = injectedFailure(ReplaceStage::Close)) return *injected;
        if (name_.empty()) return commitUnnamed();
        if (!file_.reset()) return systemFailure();
        return rename();
    }

private:
    // Opens a second descriptor of the temporary file, which holds its lock
    // until the file is renamed or removed, and empties it where it cannot be
    // removed; an unnamed file is locked at once, before it has a name.
    Expected<void> holdThroughSecondDescriptor() {
        held_.reset(::dup(file_.get()));
        if (!held_) return systemFailure();
        if (name_.empty()) lockAsOurs(held_.get());
        return {};
    }

    // Takes the temporary file that a failed save left and that could not
    // be removed, rather than leave a second one beside it.
    Expected<void> reuseLeftover() {
        file_.reset(::dup(leftover_.file.get()));
        if (!file_ || !file_.truncate(0) || !file_.rewind()) return systemFailure();
        held_ = std::move(leftover_.file);
        extraLock_ = std::move(leftover_.locked);
        arm(leftover_.name);
        return {};
    }

    Expected<void> openNamed(std::string_view suffix, mode_t mode) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            arm(temporaryName(suffix));
            file_.reset(::openat(folder_, name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
            if (file_) {
                if (auto holding = holdThroughSecondDescriptor(); !holding) return holding;
                armWithFile();
                // Another save may have taken it for abandoned before it was locked.
                if (lockAsOurs(held_.get()) && stillNamed(folder_, name_, file_.get())) return {};
                file_.reset();
                held_.reset();
                disarm();
                continue;
            }
            const int error = errno;
            disarm();
            if (error != EEXIST) return systemFailure(error);
        }
        return systemFailure(EEXIST);
    }

    // Gives the finished file its name: straight the target's for a new
    // file, otherwise a temporary one that is then renamed over the target.
    Expected<void> commitUnnamed() {
        const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
        if (!target_.exists) {
            if (auto injected = injectedFailure(ReplaceStage::Rename)) return *injected;
            if (::linkat(AT_FDCWD, self.c_str(), folder_, target_.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return placed();
            if (errno != EEXIST) return systemFailure();
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            arm(temporaryName(kTemporarySuffix));
            if (::linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                armWithFile();
                file_.reset();
                return rename();
            }
            const int error = errno;
            disarm();
            if (error != EEXIST) return systemFailure(error);
        }
        return systemFailure(EEXIST);
    }

    Expected<void> rename() {
        if (auto injected = injectedFailure(ReplaceStage::Rename)) return *injected;
        // Once renamed, the file under the temporary name is the target: an
        // interruption waits until the cleanup no longer names it.
        const InterruptsHeld held;
        if (::renameat(folder_, name_.c_str(), folder_, target_.name.c_str()) != 0) return systemFailure();
        return placed();
    }

    Expected<void> placed() {
        placed_ = true;
        cleanup_.disarm();
        file_.reset();
        held_.reset();
        extraLock_.reset();
        // Makes the new name itself durable.
        ::fsync(folder_);
        return {};
    }

    void arm(std::string name) {
        name_ = std::move(name);
        cleanup_.arm(folder_, name_, held_.get());
    }
    // Once the descriptor that empties the file exists.
    void armWithFile() { cleanup_.arm(folder_, name_, held_.get()); }
    void disarm() {
        name_.clear();
        cleanup_.disarm();
    }

    int folder_;
    const Target& target_;
    const Target& model_;
    InterruptCleanup& cleanup_;
    Leftover& leftover_;
    PosixFile file_;
    PosixFile held_;      // the same file, open until it is placed or removed; holds its lock
    UniqueFd extraLock_;  // a reused file's lock, taken through another descriptor
    std::string name_;
    bool placed_ = false;
};

// Waits until no other save holds the file, and holds it until it is closed:
// two in-place writes of one file at once would interleave their bytes, and
// each takes its copy of the old file only once the other has finished. Both
// a flock and a POSIX record lock are taken: the Windows build under Wine
// holds the second (LockFileEx). Where the file system has no locks, writes
// go ahead unheld.
void holdExclusively(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
#ifdef F_OFD_SETLKW
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
#endif
}

// The in-place write's target and copy on POSIX systems.
class PosixInPlace final : public InPlaceTarget {
public:
    // `held` is the target's descriptor where the run already holds it for
    // writing, or -1.
    PosixInPlace(int folder, const Target& target, InterruptCleanup& cleanup, Leftover& leftover, int held)
        : folder_(folder), target_(target), cleanup_(cleanup), leftover_(leftover), held_(held) {}
    ~PosixInPlace() override { cleanup_.disarm(); }

    // A second descriptor of the held file's own open file shares its locks:
    // opened anew, the file's locks would wait for the run's own.
    Expected<SystemFile*> openHeld() override {
        if (held_ >= 0) {
            file_.reset(::fcntl(held_, F_DUPFD_CLOEXEC, 0));
            if (!file_) return systemFailure();
            return &file_;
        }
        file_.reset(::open(target_.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
        if (!file_) return systemFailure();
        holdExclusively(file_.get());
        return &file_;
    }

    Expected<SystemFile*> createCopy() override {
        if (leftover_.locked) return reuseLeftover();
        for (int attempt = 0; attempt < 100; ++attempt) {
            copyName_ = temporaryName(kCopySuffix);
            cleanup_.arm(folder_, copyName_);
            copy_.reset(::openat(folder_, copyName_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
            if (!copy_) {
                const unsigned long code = lastSystemError();
                cleanup_.disarm();
                if (code == EEXIST) continue;
                return systemFailure(code);
            }
            cleanup_.arm(folder_, copyName_, copy_.get());
            // Another save may have taken it for abandoned before it was locked.
            if (lockAsOurs(copy_.get()) && stillNamed(folder_, copyName_, copy_.get())) return &copy_;
            cleanup_.disarm();
            copy_.reset();
        }
        return systemFailure(EEXIST);
    }

    Expected<void> copyNamed() override {
        if (::fsync(folder_) != 0) return systemFailure();
        return {};
    }

    void interruptionsHeld() override {
        interruptions_.emplace();
        cleanup_.disarm();
    }
    void interruptionsReleased() override { interruptions_.reset(); }

    void removeCopy() override {
        cleanup_.disarm();
        if (::unlinkat(folder_, copyName_.c_str(), 0) != 0 && copy_.truncate(0)) copy_.flush();
        copy_.reset();
        leftoverLock_.reset();
    }

    std::string copyShownPath() const override {
        return target_.folder == "." ? copyName_ : target_.folder + "/" + copyName_;
    }

private:
    // Takes the empty copy that an earlier in-place write could not remove,
    // rather than leave a second one beside it.
    Expected<SystemFile*> reuseLeftover() {
        copyName_ = leftover_.name;
        copy_ = std::move(leftover_.file);
        leftoverLock_ = std::move(leftover_.locked);
        if (::fchmod(copy_.get(), 0600) != 0 || !copy_.truncate(0)) return systemFailure();
        cleanup_.arm(folder_, copyName_, copy_.get());
        return &copy_;
    }

    int folder_;
    const Target& target_;
    InterruptCleanup& cleanup_;
    Leftover& leftover_;
    PosixFile file_;
    PosixFile copy_;
    UniqueFd leftoverLock_;  // a reused copy's lock, taken through another descriptor
    std::string copyName_;
    const int held_;
    std::optional<InterruptsHeld> interruptions_;
};

// Writes into a target that is not a regular file (a device, a FIFO, a
// pipe), with no temporary file and no rename.
Expected<void> writeStraight(const char* path, const ImageWriter& writeImage) {
    if (auto injected = injectedFailure(ReplaceStage::Open)) return *injected;
    PosixFile file(::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!file) return systemFailure();
    if (auto written = writeImageTo(file, writeImage); !written) return written;
    // Pipes and most devices cannot be flushed.
    if (::fsync(file.get()) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) return systemFailure();
    if (!file.reset()) return systemFailure();
    return {};
}

// The held file's descriptor where it is the target, or -1.
int heldTarget(const Target& target, HeldFile* held) {
    return held != nullptr && *held && target.exists && sameFile(held->system().locked, target.st)
               ? held->system().fd.get()
               : -1;
}

Expected<void> replaceRegular(const Target& target, const ImageWriter& writeImage, HeldFile* held) {
    const UniqueFd folder(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return systemFailure();
    Leftovers leftovers;
    removeAbandonedTemporaries(folder.get(), leftovers);
    InterruptCleanup cleanup;
    if (!(target.exists && target.st.st_nlink > 1)) {
        Replacement replacement(folder.get(), target, cleanup, leftovers.temporary);
        if (auto opened = replacement.open(); !opened) return opened;
        const Expected<Metadata> metadata = replacement.keepMetadata();
        if (!metadata) return metadata.failure();
        if (*metadata == Metadata::Kept) {
            if (auto written = replacement.write(writeImage); !written) return written;
            return replacement.commit();
        }
    }
    PosixInPlace inPlace(folder.get(), target, cleanup, leftovers.copy, heldTarget(target, held));
    return writeInPlace(inPlace, writeImage);
}

// Whether `path`, its links followed, names something that is neither a
// regular file nor a folder: a device, a FIFO, or a pipe or socket that
// /dev/stdout, /dev/fd/N or a process substitution lead to, whose link in
// /proc names no file ("pipe:[1234]").
bool namesAStream(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

namespace {

Expected<void> save(const char* path, const ImageWriter& writeImage, HeldFile* held) {
    if (namesAStream(path)) return writeStraight(path, writeImage);
    Target target;
    if (auto resolved = resolve(path, target); !resolved) return resolved;
    if (auto allowed = writable(target); !allowed) return allowed;
    return replaceRegular(target, writeImage, held);
}

// Whether the folder that a new file goes into is there and may be written.
Expected<void> folderWritable(const Target& target) {
    if (::faccessat(AT_FDCWD, target.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return systemFailure();
    return {};
}

}  // namespace

Expected<void> saveFile(const char* path, const ImageWriter& writeImage) { return save(path, writeImage, nullptr); }

Expected<void> saveFile(const char* path, const ImageWriter& writeImage, HeldFile& held) {
    return save(path, writeImage, &held);
}

Expected<void> saveAllowed(const char* path) {
    if (namesAStream(path)) return {};
    Target target;
    if (auto resolved = resolve(path, target); !resolved) return resolved;
    if (auto allowed = writable(target); !allowed) return allowed;
    return folderWritable(target);
}

Expected<void> replaceNameKeepingMetadata(const char* path, const char* like, std::span<const std::uint8_t> bytes) {
    Target model;
    if (auto resolved = resolve(like, model); !resolved) return resolved;
    Target target;
    if (auto given = named(path, target); !given) return given;
    const UniqueFd folder(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return systemFailure();
    Leftovers leftovers;
    removeAbandonedTemporaries(folder.get(), leftovers);
    InterruptCleanup cleanup;
    Replacement replacement(folder.get(), target, model, cleanup, leftovers.temporary);
    if (auto opened = replacement.open(); !opened) return opened;
    // The owner and attributes are kept where the caller may give them.
    if (auto metadata = replacement.keepMetadata(); !metadata) return metadata.failure();
    if (auto written = replacement.write(bytesImage(bytes)); !written) return written;
    return replacement.commit();
}

}  // namespace vesmarel
