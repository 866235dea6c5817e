/*
 * A streambuf that gathers output in a 64 KiB array and hands it to the system's write call,
 * WriteFile on Windows and write elsewhere, keeping the system error code of a failed write.
 * overflow, xsputn and sync all empty the array through drain, which always resets the put area,
 * so bytes of a failed write are dropped, not retried. standardOutputFailure reads that code back
 * to name the reason.
 */
#include "cli/text/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "project/files/file_system.h"

namespace vesmarel::cli {

StandardOutputBuffer::StandardOutputBuffer() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

// Called when the put area is full: empty it first, then store c. An eof argument only flushes.
StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize StandardOutputBuffer::xsputn(const char* s, std::streamsize n) {
    // Nothing to put may come as a null pointer, which memcpy may not take.
    if (n <= 0) return 0;
    const auto size = static_cast<std::size_t>(n);
    // A piece that does not fit forces a drain. One of 70000 bytes is then written directly, while
    // one of 1000 bytes is copied into the now empty array.
    if (size > static_cast<std::size_t>(epptr() - pptr())) {
        if (!drain()) return 0;
        // Large pieces, such as a project image, go out without a copy.
        if (size >= buffer_.size()) return writeAll(s, size) ? n : 0;
    }
    std::memcpy(pptr(), s, size);
    // Here size is below the buffer's 65536 bytes, so the int cast cannot overflow.
    pbump(static_cast<int>(size));
    return n;
}

int StandardOutputBuffer::sync() { return drain() ? 0 : -1; }

bool StandardOutputBuffer::drain() {
    const bool written = writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return written;
}

bool StandardOutputBuffer::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
#ifdef _WIN32
        DWORD written = 0;
        // One WriteFile call takes at most 1 GiB, as its length is a DWORD; the loop writes the
        // rest.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, piece, &written, nullptr)) {
            failure_ = GetLastError();
            return false;
        }
#else
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        // A write interrupted by a signal before writing anything is retried.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            failure_ = static_cast<unsigned long>(errno);
            return false;
        }
#endif
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string standardOutputFailure(const std::ostream& out) {
    const auto* buffer = dynamic_cast<const StandardOutputBuffer*>(out.rdbuf());
    // Falls back to a generic reason when `out` does not use this buffer or no error code was
    // recorded.
    const bool known = buffer != nullptr && buffer->failure() != 0;
    return std::string("cannot write standard output: ") +
           (known ? file_system::systemReason(buffer->failure()) : file_system::kInputOutput);
}

}  // namespace vesmarel::cli
