// Reading whole inputs on POSIX systems, with plain reads: a file that
// another program cuts short or rewrites meanwhile gives the bytes that were
// there, never a signal.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "project/file_owner.h"
#include "project/file_system.h"

namespace vesmarel {

namespace {

using namespace file_system;

// Retries a read that a signal interrupted (EINTR), so the caller sees only a byte count, 0 at the
// end, or -1 with errno set to a real failure.
long long readSome(int fd, std::uint8_t* into, std::size_t size) {
    while (true) {
        const ssize_t got = ::read(fd, into, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Reads `fd` whole: a regular file by its length, anything else as a stream.
// Returns the message on failure, or an empty string.
std::string readWhole(int fd, std::string_view name, InputBytes& bytes) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fileMessage("read", name, systemReason(errno));
    // On POSIX a folder can be opened read-only, so it is caught here after the open rather than
    // by it. The message still says "open".
    if (S_ISDIR(st.st_mode)) return fileMessage("open", name, kIsDirectory);
    // Only a regular file has a meaningful st_size. Pipes, terminals and devices pass 0, so
    // readInput is given no length for them.
    const std::uint64_t length = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    const auto readSomeOf = [fd](std::uint8_t* into, std::size_t size) { return readSome(fd, into, size); };
    return readInput(readSomeOf, length, name, bytes);
}

}  // namespace

namespace file_system {

// Physical memory, lowered by any finite soft limit on address space or data size. For example, 8
// GiB of RAM with RLIMIT_AS at 2 GiB gives 2 GiB. If sysconf fails, no physical bound applies
// (UINT64_MAX).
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

bool openInput(const char* path, std::unique_ptr<FilePieces>& pieces, InputBytes& bytes, std::string& error) {
    // Held through a shared_ptr so that the read lambda handed to FilePieces keeps the descriptor
    // alive as long as the pieces do.
    auto fd = std::make_shared<UniqueFd>(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!*fd) {
        error = fileMessage("open", quotedName(path), systemReason(errno));
        return false;
    }
    struct stat st;
    // A regular file is handed over as pieces of its st_size length. A failed fstat or any other
    // kind of file falls through to readWhole, which reports or streams it.
    if (::fstat(fd->get(), &st) == 0 && S_ISREG(st.st_mode)) {
        const auto read = [fd](std::uint8_t* into, std::size_t size) { return readSome(fd->get(), into, size); };
        pieces = std::make_unique<FilePieces>(read, static_cast<std::size_t>(st.st_size), quotedName(path));
        return true;
    }
    error = readWhole(fd->get(), quotedName(path), bytes);
    return error.empty();
}

bool readFileBytes(const char* path, InputBytes& bytes, std::string& error) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        error = file_system::fileMessage("open", quotedName(path), file_system::systemReason(errno));
        return false;
    }
    error = readWhole(fd.get(), quotedName(path), bytes);
    return error.empty();
}

bool readStandardInput(InputBytes& bytes, std::string& error) {
    // The descriptor belongs to the process, so it is read but never closed here.
    error = readWhole(STDIN_FILENO, kStandardInputName, bytes);
    return error.empty();
}

}  // namespace vesmarel
