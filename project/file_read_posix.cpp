// Reading whole inputs on POSIX systems, with plain reads: a file that
// another program cuts short or rewrites meanwhile gives the bytes that were
// there, never a signal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "project/file_owner.h"
#include "project/file_system.h"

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
// Returns the message on failure, or an empty string.
std::string readWhole(int fd, std::string_view name, InputBytes& bytes) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fileMessage("read", name, systemReason(errno));
    if (S_ISDIR(st.st_mode)) return fileMessage("open", name, kIsDirectory);
    const std::size_t length = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
    const auto readSomeOf = [fd](std::uint8_t* into, std::size_t size) { return readSome(fd, into, size); };
    return readInput(readSomeOf, length, name, bytes, lastReadFailure);
}

}  // namespace

namespace file_system {
std::string lastReadFailure() { return systemReason(errno); }
}  // namespace file_system

bool openInput(const char* path, std::unique_ptr<FilePieces>& pieces, InputBytes& bytes, std::string& error) {
    auto fd = std::make_shared<UniqueFd>(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!*fd) {
        error = fileMessage("open", quotedName(path), systemReason(errno));
        return false;
    }
    struct stat st;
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
    error = readWhole(STDIN_FILENO, kStandardInputName, bytes);
    return error.empty();
}

}  // namespace vesmarel
