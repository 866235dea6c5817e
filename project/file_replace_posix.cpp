// Saving on POSIX systems.
//
// A regular target is replaced by a temporary file in its folder. On Linux
// the temporary file has no name until it is complete (O_TMPFILE, then
// linkat); elsewhere, or where the file system lacks that, it has a named
// one, which SIGINT, SIGTERM and SIGHUP remove before the process ends.
//
// A named temporary file is locked (flock) by its save for as long as it has
// its name, and a process that dies holds no lock: so a temporary file that
// nobody holds was left by a save killed outright (SIGKILL, between naming
// it and renaming it over the target), and the next save into that folder
// removes it.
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

#include "project/file_owner.h"
#include "project/file_system.h"
#include "project/interruptions.h"

namespace vesmarel {

namespace {

using namespace file_system;

// ---- interruptions

// The one temporary name that an interruption removes. Only plain data, so
// that the signal handler may read it.
char pendingName[kTemporaryNameLength + 1];
int pendingFolder = -1;
volatile sig_atomic_t pendingArmed = 0;

struct sigaction previousActions[std::size(kInterruptSignals)];
bool installed[std::size(kInterruptSignals)];

extern "C" void removePendingAndStop(int signal) {
    if (pendingArmed) ::unlinkat(pendingFolder, pendingName, 0);
    pendingArmed = 0;
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
        if (kInterruptSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
    }
    // Delivered with its previous action once this handler returns.
    ::raise(signal);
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

    void arm(int folder, const std::string& name) {
        pendingArmed = 0;
        name.copy(pendingName, kTemporaryNameLength);
        pendingName[kTemporaryNameLength] = '\0';
        pendingFolder = folder;
        pendingArmed = 1;
    }
    void disarm() { pendingArmed = 0; }
};

// ---- writing

// Sets `reason` from errno (or from an injected fault) and returns false.
class Failure {
public:
    bool system(int code = errno) {
        reason_ = systemReason(static_cast<unsigned long>(code));
        return false;
    }
    bool with(const std::string& reason) {
        reason_ = reason;
        return false;
    }
    // True, with an input/output error as the reason, when the hook fails the stage.
    bool injected(ReplaceStage stage) { return injectedFault(stage) && !system(EIO); }
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Writes `bytes` whole, without the fault seam.
bool writeRaw(int fd, std::span<const std::uint8_t> bytes, Failure& failure) {
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(kWriteChunk, bytes.size() - done);
        const ssize_t written = ::write(fd, bytes.data() + done, piece);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return failure.system();
        if (written == 0) return failure.system(ENOSPC);
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes, Failure& failure) {
    return !failure.injected(ReplaceStage::Write) && writeRaw(fd, bytes, failure);
}

// Runs `writeImage` into `write` as streamImage does, with the reason it
// ended early.
bool streamImageOrFail(const ImageWriter& writeImage, const WriteAll& write, Failure& failure) {
    const ImageEnd end = streamImage(writeImage, write);
    if (const char* reason = imageEndReason(end)) return failure.with(reason);
    return end == ImageEnd::Written;
}

// Writes the image at the descriptor's position; `written` counts its bytes.
bool writeImageTo(int fd, const ImageWriter& writeImage, Failure& failure, std::uint64_t* written = nullptr) {
    const auto write = [&](std::span<const std::uint8_t> piece) {
        if (written) *written += piece.size();
        return writeAll(fd, piece, failure);
    };
    return streamImageOrFail(writeImage, write, failure);
}

// Writes the image into a new file, each piece sent on to the disk as soon
// as it is written (Linux), so that the disk works while the rest is encoded
// and the flush that follows has less to wait for. Only a start: the flush
// still waits for every byte and reports what failed.
bool writeImageStartingWriteback(int fd, const ImageWriter& writeImage, Failure& failure) {
#ifdef SYNC_FILE_RANGE_WRITE
    off64_t offset = 0;
    const auto write = [&](std::span<const std::uint8_t> piece) {
        if (!writeAll(fd, piece, failure)) return false;
        ::sync_file_range(fd, offset, static_cast<off64_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
        offset += static_cast<off64_t>(piece.size());
        return true;
    };
    return streamImageOrFail(writeImage, write, failure);
#else
    return writeImageTo(fd, writeImage, failure);
#endif
}

bool flush(int fd, Failure& failure) {
    if (failure.injected(ReplaceStage::Flush) || failure.injected(ReplaceStage::Sync)) return false;
    return ::fsync(fd) == 0 || failure.system();
}

// Copies `from` whole over the start of `to`, which is cut to its length and flushed.
bool copyContents(int from, int to, Failure& failure) {
    if (::lseek(from, 0, SEEK_SET) != 0 || ::lseek(to, 0, SEEK_SET) != 0) return failure.system();
    std::vector<std::uint8_t> buffer(kWriteChunk);
    off_t total = 0;
    while (true) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure.system();
        if (got == 0) break;
        if (!writeRaw(to, std::span(buffer).first(static_cast<std::size_t>(got)), failure)) return false;
        total += got;
    }
    if (::ftruncate(to, total) != 0) return failure.system();
    return ::fsync(to) == 0 || failure.system();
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
bool resolve(const char* path, Target& target, Failure& failure) {
    std::string current = path;
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) return failure.system();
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
        if (length < 0) return failure.system();
        link.resize(static_cast<std::size_t>(length));
        current = link.starts_with('/') ? link : folderOf(current) + "/" + link;
        if (hop == 40) return failure.system(ELOOP);
    }
    nameParts(target);
    return true;
}

// Whether the caller may not write the file. Root may write any file, but
// one without any write permission is read-only for root too.
bool isReadOnly(const Target& target) {
    if (::geteuid() == 0) return (target.st.st_mode & 0222) == 0;
    return ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Whether a save to the target is refused before anything is written: a
// folder, or a regular file that the caller may not write.
bool refused(const Target& target, Failure& failure) {
    if (!target.exists) return false;
    if (S_ISDIR(target.st.st_mode)) return !failure.with(kIsDirectory);
    return S_ISREG(target.st.st_mode) && isReadOnly(target) && !failure.with(kReadOnly);
}

// The name `path` itself, not followed if it is a link, as the target of a
// replacement: whatever is there gives way to the new file.
bool named(const char* path, Target& target, Failure& failure) {
    target.path = path;
    nameParts(target);
    target.exists = ::lstat(path, &target.st) == 0;
    if (!target.exists && errno != ENOENT) return failure.system();
    return !(target.exists && S_ISDIR(target.st.st_mode)) || failure.with(kIsDirectory);
}

// ---- temporary files left by killed saves

bool isTemporaryName(std::string_view name) {
    const std::string_view suffix = ".tmp";
    if (name.size() != kTemporaryNameLength || !name.starts_with(kTemporaryPrefix) || !name.ends_with(suffix))
        return false;
    const std::string_view digits = name.substr(std::string_view(kTemporaryPrefix).size(), 8);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporary file `name` if no live save holds its lock. The
// lock, taken before the name is checked and held until it is removed, keeps
// a save from taking a file back that is about to go, and the check keeps
// this from removing a file that a save renamed meanwhile.
void removeIfAbandoned(int folder, const char* name) {
    struct stat named;
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
    const UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0 || ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(opened, named))
        return;
    ::unlinkat(folder, name, 0);
}

void removeAbandonedTemporaries(int folder) {
    UniqueFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = listed ? ::fdopendir(listed.get()) : nullptr;
    if (!listing) return;
    listed.release();
    while (const dirent* entry = ::readdir(listing)) {
        if (isTemporaryName(entry->d_name)) removeIfAbandoned(folder, entry->d_name);
    }
    ::closedir(listing);
}

// ---- replacing

enum class Outcome { Done, Failed, KeepsNoMetadata };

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

// A temporary file in the target's folder that becomes the target once it
// is complete, and is gone otherwise. It takes the metadata of `model`: the
// target itself, or for a copy kept under another name, its original.
class Replacement {
public:
    Replacement(int folder, const Target& target, InterruptCleanup& cleanup)
        : Replacement(folder, target, target, cleanup) {}
    Replacement(int folder, const Target& target, const Target& model, InterruptCleanup& cleanup)
        : folder_(folder), target_(target), model_(model), cleanup_(cleanup) {}
    ~Replacement() {
        file_.reset();
        if (!name_.empty() && !placed_) ::unlinkat(folder_, name_.c_str(), 0);
        lock_.reset();
        cleanup_.disarm();
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool open(Failure& failure) {
        if (failure.injected(ReplaceStage::Open)) return false;
        // A new file gets the usual permissions; one with a model its model's, below.
        const mode_t mode = model_.exists ? 0600 : 0666;
#ifdef O_TMPFILE
        if (procFdAvailable() && !injectedFault(ReplaceStage::Unnamed)) {
            file_.reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            if (file_) return lock(failure);
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failure.system();
        }
#endif
        return openNamed(".tmp", mode, failure);
    }

    // Gives the file the model's owner, mode, ACL and extended attributes.
    // Where the owner or an attribute cannot be given, the file still gets
    // the mode (without set-user and set-group bits, which would then name
    // the wrong owner) and what attributes it can: KeepsNoMetadata.
    Outcome keepMetadata(Failure& failure) {
        if (!model_.exists) return Outcome::Done;
        const struct stat& st = model_.st;
        struct stat mine;
        if (::fstat(file_.get(), &mine) != 0) {
            failure.system();
            return Outcome::Failed;
        }
        bool ownerKept = true;
        if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
            ::fchown(file_.get(), st.st_uid, st.st_gid) != 0) {
            if (errno != EPERM) {
                failure.system();
                return Outcome::Failed;
            }
            ownerKept = false;
        }
        if (::fchmod(file_.get(), st.st_mode & (ownerKept ? 07777 : 0777)) != 0) {
            if (!ownerKept) return Outcome::KeepsNoMetadata;
            failure.system();
            return Outcome::Failed;
        }
        const bool attributesKept = copyExtendedAttributes(model_.path.c_str(), file_.get());
        return ownerKept && attributesKept ? Outcome::Done : Outcome::KeepsNoMetadata;
    }

    bool write(const ImageWriter& writeImage, Failure& failure) {
        return writeImageStartingWriteback(file_.get(), writeImage, failure);
    }

    bool commit(Failure& failure) {
        if (!flush(file_.get(), failure)) return false;
        if (failure.injected(ReplaceStage::Close)) return false;
        if (name_.empty()) return commitUnnamed(failure);
        if (!file_.reset()) return failure.system();
        return rename(failure);
    }

private:
    // Locks the temporary file before it has a name, through a second
    // descriptor that holds the lock until the file is renamed or removed.
    // Where the file system has no locks, no save removes temporary files.
    bool lock(Failure& failure) {
        while (::flock(file_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return true;
        }
        lock_.reset(::dup(file_.get()));
        return lock_ || failure.system();
    }

    // Whether the temporary name still names the file: in the moment before
    // it was locked, another save may have taken it for abandoned.
    bool stillNamed() const {
        struct stat opened, named;
        return ::fstat(file_.get(), &opened) == 0 &&
               ::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named);
    }

    bool openNamed(const char* suffix, mode_t mode, Failure& failure) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            arm(temporaryName(suffix));
            file_.reset(::openat(folder_, name_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode));
            if (file_) {
                if (!lock(failure)) return false;
                if (stillNamed()) return true;
                file_.reset();
                lock_.reset();
                disarm();
                continue;
            }
            const int error = errno;
            disarm();
            if (error != EEXIST) return failure.system(error);
        }
        return failure.system(EEXIST);
    }

    // Gives the finished file its name: straight the target's for a new
    // file, otherwise a temporary one that is then renamed over the target.
    bool commitUnnamed(Failure& failure) {
        const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
        if (!target_.exists) {
            if (failure.injected(ReplaceStage::Rename)) return false;
            if (::linkat(AT_FDCWD, self.c_str(), folder_, target_.name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return placed();
            if (errno != EEXIST) return failure.system();
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            arm(temporaryName(".tmp"));
            if (::linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                file_.reset();
                return rename(failure);
            }
            const int error = errno;
            disarm();
            if (error != EEXIST) return failure.system(error);
        }
        return failure.system(EEXIST);
    }

    bool rename(Failure& failure) {
        if (failure.injected(ReplaceStage::Rename)) return false;
        if (::renameat(folder_, name_.c_str(), folder_, target_.name.c_str()) != 0) return failure.system();
        return placed();
    }

    bool placed() {
        placed_ = true;
        cleanup_.disarm();
        file_.reset();
        lock_.reset();
        // Makes the new name itself durable.
        ::fsync(folder_);
        return true;
    }

    void arm(std::string name) {
        name_ = std::move(name);
        cleanup_.arm(folder_, name_);
    }
    void disarm() {
        name_.clear();
        cleanup_.disarm();
    }

    int folder_;
    const Target& target_;
    const Target& model_;
    InterruptCleanup& cleanup_;
    UniqueFd file_;
    UniqueFd lock_;
    std::string name_;
    bool placed_ = false;
};

// Waits until no other save holds the file, and holds it until it is closed:
// two in-place writes of one file at once would interleave their bytes, and
// each takes its copy of the old file only once the other has finished.
// Where the file system has no locks, writes go ahead unheld.
void holdExclusively(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Overwrites the target in place, for a file whose owner, group or
// attributes a replacement could not keep, or that has other hard links:
// first a flushed whole copy of the old file beside it, then the new bytes.
// A failure part-way puts the old bytes back from the copy; if even that
// fails, the reason names the copy.
bool writeInPlace(int folder, const Target& target, InterruptCleanup& cleanup, const ImageWriter& writeImage,
                  Failure& failure) {
    if (failure.injected(ReplaceStage::Open)) return false;
    const UniqueFd file(::open(target.path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!file) return failure.system();
    holdExclusively(file.get());

    const std::string copyName = temporaryName(".old");
    cleanup.arm(folder, copyName);
    const UniqueFd copy(::openat(folder, copyName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    if (!copy) {
        cleanup.disarm();
        return failure.system();
    }
    Failure copyFailure;
    if (!copyContents(file.get(), copy.get(), copyFailure) || ::fsync(folder) != 0) {
        ::unlinkat(folder, copyName.c_str(), 0);
        cleanup.disarm();
        return failure.with(copyFailure.reason().empty() ? systemReason(errno) : copyFailure.reason());
    }

    // From here the copy may be the only whole old project: an interruption
    // waits until the file is whole again.
    const InterruptsHeld held;
    cleanup.disarm();
    std::uint64_t written = 0;
    const bool saved =
        ::lseek(file.get(), 0, SEEK_SET) == 0 && writeImageTo(file.get(), writeImage, failure, &written) &&
        (::ftruncate(file.get(), static_cast<off_t>(written)) == 0 || failure.system()) && flush(file.get(), failure);
    if (saved) {
        ::unlinkat(folder, copyName.c_str(), 0);
        return true;
    }
    if (failure.reason().empty()) failure.system();
    const std::string reason = failure.reason();
    Failure restoreFailure;
    if (!restoreFailure.injected(ReplaceStage::Restore) && copyContents(copy.get(), file.get(), restoreFailure)) {
        ::unlinkat(folder, copyName.c_str(), 0);
        return failure.with(reason);
    }
    const std::string copyPath = target.folder == "." ? copyName : target.folder + "/" + copyName;
    return failure.with(reason + "; the old file is whole in " + quotedName(copyPath));
}

// Writes into a target that is not a regular file (a device, a FIFO), with
// no temporary file and no rename.
bool writeStraight(const Target& target, const ImageWriter& writeImage, Failure& failure) {
    if (failure.injected(ReplaceStage::Open)) return false;
    UniqueFd file(::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!file) return failure.system();
    if (!writeImageTo(file.get(), writeImage, failure)) return false;
    // Pipes and most devices cannot be flushed.
    if (::fsync(file.get()) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) return failure.system();
    return file.reset() || failure.system();
}

bool replaceRegular(const Target& target, const ImageWriter& writeImage, Failure& failure) {
    const UniqueFd folder(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return failure.system();
    removeAbandonedTemporaries(folder.get());
    InterruptCleanup cleanup;
    if (target.exists && target.st.st_nlink > 1)
        return writeInPlace(folder.get(), target, cleanup, writeImage, failure);
    {
        Replacement replacement(folder.get(), target, cleanup);
        if (!replacement.open(failure)) return false;
        switch (replacement.keepMetadata(failure)) {
            case Outcome::Failed: return false;
            case Outcome::Done: return replacement.write(writeImage, failure) && replacement.commit(failure);
            case Outcome::KeepsNoMetadata: break;
        }
    }
    return writeInPlace(folder.get(), target, cleanup, writeImage, failure);
}

}  // namespace

bool replaceFileAtomically(const char* path, const ImageWriter& writeImage, std::string& error) {
    Failure failure;
    Target target;
    bool saved = false;
    if (!resolve(path, target, failure) || refused(target, failure)) {
    } else if (target.exists && !S_ISREG(target.st.st_mode)) {
        saved = writeStraight(target, writeImage, failure);
    } else {
        saved = replaceRegular(target, writeImage, failure);
    }
    if (!saved) error = failure.reason();
    return saved;
}

bool saveAllowed(const char* path, std::string& error) {
    Failure failure;
    Target target;
    if (resolve(path, target, failure) && !refused(target, failure)) return true;
    error = failure.reason();
    return false;
}

bool replaceNameKeepingMetadata(const char* path, const char* like, std::span<const std::uint8_t> bytes,
                                std::string& error) {
    Failure failure;
    Target model;
    Target target;
    if (resolve(like, model, failure) && named(path, target, failure)) {
        const UniqueFd folder(::open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) {
            failure.system();
        } else {
            removeAbandonedTemporaries(folder.get());
            InterruptCleanup cleanup;
            Replacement replacement(folder.get(), target, model, cleanup);
            // The owner and attributes are kept where the caller may give them.
            if (replacement.open(failure) && replacement.keepMetadata(failure) != Outcome::Failed &&
                replacement.write(bytesImage(bytes), failure) && replacement.commit(failure))
                return true;
        }
    }
    error = failure.reason();
    return false;
}

bool savedThroughANewFile(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool writeStandardOutput(const ImageWriter& writeImage, std::string& error) {
    Failure failure;
    if (failure.injected(ReplaceStage::Open) || !writeImageTo(STDOUT_FILENO, writeImage, failure)) {
        error = failure.reason();
        return false;
    }
    return true;
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace vesmarel
