/*
 * Reads whole files into memory and replaces files by writing a temporary file beside them and
 * renaming it over the target. FileContents maps a regular non-empty file on POSIX, otherwise
 * falls back to readFileBytes, and exposes either the mapping or the copy through bytes_.
 * Replacement needs open, write and commit in that order; its destructor removes the temporary
 * unless the rename happened. Both replaceFileAtomically overloads drive it, one from a buffer,
 * the other through FileSink. A process-wide hook can make chosen ReplaceStage steps fail.
 */
#include "project/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vesmarel {

namespace {

// Null unless setReplaceFaultHook set it; it applies to every later replacement.
ReplaceFaultHook faultHook = nullptr;

// A stage is refused only when a hook is set and returns true for it.
bool injectedFault(ReplaceStage stage) { return faultHook && faultHook(stage); }

}  // namespace

void setReplaceFaultHook(ReplaceFaultHook hook) { faultHook = hook; }

bool readFileBytes(const char* path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        // fopen's errno as text, e.g. the strerror text of ENOENT for a missing file.
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    // Read straight into a buffer of the file's size, then on until the end
    // in case the file grew meanwhile.
    std::size_t size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        // A failed ftell (-1) or an empty file leaves size 0, so the loop starts from a one-byte
        // buffer.
        if (end > 0) size = static_cast<std::size_t>(end);
        std::rewind(f);
    }
    // One byte more than the file holds shows that the end was reached.
    bytes.resize(size + 1);
    std::size_t filled = 0;
    while (true) {
        // Each pass fills the rest of the buffer; a short count means end of file or an error.
        filled += std::fread(bytes.data() + filled, 1, bytes.size() - filled, f);
        if (filled < bytes.size()) break;
        // A full buffer means more may follow, so it doubles: a 100-byte file gets 101 bytes,
        // fread returns 100, and the loop stops at once.
        bytes.resize(2 * bytes.size());
    }
    // The vector is cut back to exactly the bytes read.
    bytes.resize(filled);
    const bool failed = std::ferror(f) != 0;
    // errno is taken before fclose, which may change it.
    const int readErrno = errno;
    std::fclose(f);
    if (failed) {
        error = std::strerror(readErrno);
        return false;
    }
    return true;
}

#ifdef _WIN32

bool FileContents::open(const char* path, std::string& error) {
    // Closing first releases any earlier mapping or copy when an object is reopened.
    close();
    if (!readFileBytes(path, copy_, error)) return false;
    // bytes_ views copy_, which the object owns and keeps until close.
    bytes_ = copy_;
    return true;
}

void FileContents::close() {
    bytes_ = {};
    copy_ = {};
}

#else

bool FileContents::open(const char* path, std::string& error) {
    close();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    // Only regular files of positive size are mapped; a zero-length mmap would fail.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
        flags |= MAP_POPULATE;  // maps every page now rather than one fault at a time
#endif
        void* mapping = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
        if (mapping != MAP_FAILED) {
            ::close(fd);
            mapping_ = mapping;
            bytes_ = {static_cast<const std::uint8_t*>(mapping), size};
            return true;
        }
    }
    // Empty, special or unmappable files are read.
    ::close(fd);
    // The fallback opens the file again by path, through stdio.
    if (!readFileBytes(path, copy_, error)) return false;
    bytes_ = copy_;
    return true;
}

void FileContents::close() {
    // munmap needs the mapped length, which bytes_ still holds here, so bytes_ is cleared only
    // after the unmap.
    if (mapping_) ::munmap(mapping_, bytes_.size());
    mapping_ = nullptr;
    bytes_ = {};
    copy_ = {};
}

#endif

namespace {

#ifdef _WIN32

std::string systemMessage(DWORD code) {
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer, nullptr);
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == '.')) --n;
    if (n == 0) return "system error " + std::to_string(code);
    return std::string(buffer, n);
}

// The folder for GetTempFileNameA: "C:x" gives "C:", "x" gives ".", "\x" gives "\", "C:\x" gives
// "C:\", "a\b\c" gives "a\b".
std::string folderOf(const char* path) {
    const std::string p(path);
    const auto slash = p.find_last_of("\\/");
    if (slash == std::string::npos) return (p.size() >= 2 && p[1] == ':') ? p.substr(0, 2) : ".";
    if (slash == 0 || (slash == 2 && p[1] == ':')) return p.substr(0, slash + 1);
    return p.substr(0, slash);
}

// A temporary file beside the target, renamed over it once complete and
// removed if that does not happen.
class Replacement {
public:
    explicit Replacement(const char* path) : path_(path) {}
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        // A non-empty temp_ means GetTempFileNameA created the file; it is deleted unless the
        // rename succeeded.
        if (temp_[0] && !renamed_) DeleteFileA(temp_);
    }

    bool open() {
        if (refused(ReplaceStage::Open)) return false;
        if (GetTempFileNameA(folderOf(path_).c_str(), "vsm", 0, temp_) == 0) {
            // Cleared so the destructor deletes nothing.
            temp_[0] = '\0';
            return failed();
        }
        // CREATE_ALWAYS reopens the empty file that GetTempFileNameA made, with no sharing while
        // it is written.
        file_ = CreateFileA(temp_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file_ != INVALID_HANDLE_VALUE || failed();
    }

    bool write(std::span<const std::uint8_t> bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            // Written in pieces of at most kWriteChunk bytes, with the hook asked before each
            // piece.
            const DWORD piece = static_cast<DWORD>(std::min(kWriteChunk, bytes.size() - done));
            if (refused(ReplaceStage::Write)) return false;
            DWORD written = 0;
            if (!WriteFile(file_, bytes.data() + done, piece, &written, nullptr)) return failed();
            // A write that moves no bytes is reported as a write fault rather than looping
            // forever.
            if (written == 0) return failed(ERROR_WRITE_FAULT);
            done += written;
        }
        return true;
    }

    bool commit() {
        // Flush and Sync are both asked before the one FlushFileBuffers call.
        if (refused(ReplaceStage::Flush) || refused(ReplaceStage::Sync)) return false;
        if (!FlushFileBuffers(file_)) return failed();
        // The Close refusal is asked first, but the handle is closed anyway so it never leaks; the
        // refusal then fails the commit.
        const bool closeRefused = refused(ReplaceStage::Close);
        const bool closed = CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        if (!closed) return failed();
        if (closeRefused || refused(ReplaceStage::Rename)) return false;
        // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
        if (!MoveFileExA(temp_, path_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return failed();
        renamed_ = true;
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool refused(ReplaceStage stage) {
        if (!injectedFault(stage)) return false;
        error_ = systemMessage(ERROR_WRITE_FAULT);
        return true;
    }
    // The default argument is evaluated at the call, so it captures the code of the call that just
    // failed.
    bool failed(DWORD code = GetLastError()) {
        error_ = systemMessage(code);
        return false;
    }

    const char* path_;
    char temp_[MAX_PATH] = "";
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool renamed_ = false;
    std::string error_;
};

#else

// New files get the usual permissions; a replaced file keeps its own.
mode_t modeFor(const char* path) {
    struct stat st;
    // An existing target's permission bits, including setuid, setgid and sticky, carry over.
    if (::stat(path, &st) == 0) return st.st_mode & 07777;
    // umask can only be read by setting it, so the old mask is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Makes the rename itself durable.
void syncFolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // "/a" gives "/", "a/b" gives "a", "b" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened is skipped: the rename has already happened.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A temporary file beside the target, renamed over it once complete and
// removed if that does not happen.
class Replacement {
public:
    // mkstemp replaces the six X characters in temp_ in place.
    explicit Replacement(const char* path) : path_(path), temp_(std::string(path) + ".XXXXXX") {}
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() {
        if (fd_ >= 0) ::close(fd_);
        if (created_ && !renamed_) ::unlink(temp_.c_str());
    }

    bool open() {
        if (refused(ReplaceStage::Open)) return false;
        fd_ = ::mkstemp(temp_.data());
        if (fd_ < 0) return failed();
        // Set before fchmod, so a temporary whose mode cannot be set is still removed.
        created_ = true;
        return ::fchmod(fd_, modeFor(path_)) == 0 || failed();
    }

    bool write(std::span<const std::uint8_t> bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const std::size_t piece = std::min(kWriteChunk, bytes.size() - done);
            if (refused(ReplaceStage::Write)) return false;
            const ssize_t written = ::write(fd_, bytes.data() + done, piece);
            // A write interrupted by a signal before moving any byte is retried.
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return failed();
            // A write of zero bytes is reported as ENOSPC.
            if (written == 0) return failed(ENOSPC);
            done += static_cast<std::size_t>(written);
        }
        return true;
    }

    bool commit() {
        if (refused(ReplaceStage::Flush) || refused(ReplaceStage::Sync)) return false;
        if (::fsync(fd_) != 0) return failed();
        // fd_ is cleared before close, so the destructor never closes it again, whether or not
        // close succeeds.
        const int closing = std::exchange(fd_, -1);
        const bool closeRefused = refused(ReplaceStage::Close);
        if (::close(closing) != 0) return failed();
        if (closeRefused || refused(ReplaceStage::Rename)) return false;
        if (::rename(temp_.c_str(), path_) != 0) return failed();
        renamed_ = true;
        // Run after the rename, and only once it succeeded.
        syncFolderOf(path_);
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool refused(ReplaceStage stage) {
        if (!injectedFault(stage)) return false;
        error_ = std::strerror(EIO);
        return true;
    }
    // The default argument reads errno at the call, just after the failing system call.
    bool failed(int code = errno) {
        error_ = std::strerror(code);
        return false;
    }

    const char* path_;
    std::string temp_;
    int fd_ = -1;
    bool created_ = false;
    bool renamed_ = false;
    std::string error_;
};

#endif

// Hands each full window of encoded bytes to the temporary file.
class FileSink final : public ByteSink {
public:
    // A single window of kWriteChunk bytes is reused for every round.
    explicit FileSink(Replacement& file) : file_(file), window_(kWriteChunk) {}

    // Writes what the encoder filled since the last call, then hands the same window back to be
    // filled again.
    std::span<std::uint8_t> next(std::span<const std::uint8_t> filled) override {
        writeOut(filled);
        return window_;
    }
    void finish(std::span<const std::uint8_t> filled) override { writeOut(filled); }
    bool ok() const { return ok_; }

private:
    void writeOut(std::span<const std::uint8_t> filled) {
        // After one failed write, later output is dropped; ok() reports the failure.
        if (ok_ && !filled.empty()) ok_ = file_.write(filled);
    }

    Replacement& file_;
    std::vector<std::uint8_t> window_;
    bool ok_ = true;
};

}  // namespace

bool replaceFileAtomically(const char* path, std::span<const std::uint8_t> bytes, std::string& error) {
    Replacement file(path);
    // Stops at the first stage that fails; error() holds that stage's reason.
    if (file.open() && file.write(bytes) && file.commit()) return true;
    error = file.error();
    return false;
}

bool replaceFileAtomically(const char* path, const std::function<void(ByteSink&)>& writeImage, std::string& error) {
    Replacement file(path);
    if (file.open()) {
        FileSink sink(file);
        // writeImage runs to its end even after a failed write; only commit is skipped.
        writeImage(sink);
        if (sink.ok() && file.commit()) return true;
    }
    // When open or a write failed, or commit did, the reason left by that step is returned.
    error = file.error();
    return false;
}

}  // namespace vesmarel
