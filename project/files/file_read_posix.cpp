// Reading whole inputs on POSIX systems, with plain reads: a file that
// another program cuts short or rewrites meanwhile gives the bytes that were
// there, never a signal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "project/files/file_owner.h"
#include "project/files/file_system.h"

namespace vesmarel {

namespace {

using namespace file_system;

long long readSome(int fd, std::uint8_t* into, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Reads `fd` whole: a regular file by its length, anything else as a stream.
Expected<InputBytes> readWhole(int fd, std::string_view name) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return Failure{fileMessage("read", name, systemReason(errno))};
    if (S_ISDIR(st.st_mode)) return Failure{fileMessage("open", name, kIsDirectory)};
    const std::uint64_t length = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    const auto readSomeOf = [fd](std::uint8_t* into, std::size_t size) { return readSome(fd, into, size); };
    return readInput(readSomeOf, length, name);
}

}  // namespace

namespace file_system {

std::uint64_t memoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::uint64_t limit = pages > 0 && pageSize > 0
                              ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                              : UINT64_MAX;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit set {};
        if (::getrlimit(resource, &set) == 0 && set.rlim_cur != RLIM_INFINITY)
            limit = std::min<std::uint64_t>(limit, set.rlim_cur);
    }
    return limit;
}

}  // namespace file_system

HeldFile::operator bool() const { return system_ && system_->fd; }
std::size_t HeldFile::size() const { return static_cast<std::size_t>(system_->locked.st_size); }
long long HeldFile::readSome(std::uint8_t* into, std::size_t size) {
    return vesmarel::readSome(system_->fd.get(), into, size);
}

bool HeldFile::unchanged() const {
    struct stat now;
    const struct stat& then = system_->locked;
    return ::fstat(system_->fd.get(), &now) == 0 && now.st_size == then.st_size &&
           now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

namespace {

// Waits for the lock of `hold` on the open file: a flock, which other Linux
// runs take, and a POSIX record lock, which the Windows build's LockFileEx
// is under Wine. Where the file system has no locks, the run goes ahead
// unheld.
void lockFor(int fd, FileHold hold) {
    const bool writing = hold == FileHold::Writing;
    while (::flock(fd, writing ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
#ifdef F_OFD_SETLKW
    struct flock lock {};
    lock.l_type = writing ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
#endif
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Expected<void> openInput(const char* path, FileHold hold, HeldFile& held, InputBytes& bytes) {
    // Writing needs a descriptor that may write: the in-place write goes
    // through it, and a POSIX write lock asks for one.
    const int mode = hold == FileHold::Writing ? O_RDWR : O_RDONLY;
    while (true) {
        UniqueFd fd(::open(path, mode | O_CLOEXEC | O_NOCTTY));
        if (!fd) return Failure{fileMessage("open", quotedName(path), systemReason(errno))};
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            Expected<InputBytes> whole = readWhole(fd.get(), quotedName(path));
            if (!whole) return whole.failure();
            bytes = std::move(*whole);
            return {};
        }
        lockFor(fd.get(), hold);
        struct stat named;
        // Another save may have put a new file in its place while this
        // one waited: that file is the project now.
        if (::stat(path, &named) == 0 && !sameFile(named, st)) continue;
        if (::fstat(fd.get(), &st) != 0) return Failure{fileMessage("read", quotedName(path), systemReason(errno))};
        auto system = std::make_unique<HeldFile::System>();
        system->fd = std::move(fd);
        system->locked = st;
        held = HeldFile(std::move(system));
        return {};
    }
}

namespace {

FileIdentity identityOf(const struct stat& st, std::string name = {}) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), std::move(name)};
}

}  // namespace

namespace {

std::string folderPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The path that `path` finally leads to, its symbolic links followed (a link
// to nothing leads to the name it would make), or `path` itself.
std::string finalPath(const char* path, bool followLinks) {
    std::string current = path;
    for (int hop = 0; followLinks && hop < 40; ++hop) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0) break;
        link.resize(static_cast<std::size_t>(length));
        current = link.starts_with('/') ? link : folderPart(current) + "/" + link;
    }
    return current;
}

}  // namespace

std::optional<FileIdentity> nameIdentity(const char* path, bool followLinks) {
    const std::string final = finalPath(path, followLinks);
    const auto slash = final.find_last_of('/');
    struct stat st;
    if (::stat(folderPart(final).c_str(), &st) != 0) return std::nullopt;
    return identityOf(st, slash == std::string::npos ? final : final.substr(slash + 1));
}

std::optional<FileIdentity> fileIdentity(const char* path) {
    struct stat st;
    if (::stat(path, &st) == 0) return identityOf(st);
    if (errno == ENOENT) return nameIdentity(path, true);
    return std::nullopt;
}

std::optional<FileIdentity> standardOutputIdentity() {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

bool isTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

Expected<InputBytes> readFileBytes(const char* path) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return Failure{file_system::fileMessage("open", quotedName(path), file_system::systemReason(errno))};
    return readWhole(fd.get(), quotedName(path));
}

Expected<InputBytes> readStandardInput() { return readWhole(STDIN_FILENO, kStandardInputName); }

}  // namespace vesmarel
