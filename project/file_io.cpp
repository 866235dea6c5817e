#include "project/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vesmarel {

namespace {

ReplaceFaultHook faultHook = nullptr;

bool injectedFault(ReplaceStage stage) { return faultHook && faultHook(stage); }

// Large files are written in pieces so that a failing write is seen early.
constexpr std::size_t kWriteChunk = 1u << 20;

}  // namespace

void setReplaceFaultHook(ReplaceFaultHook hook) { faultHook = hook; }

bool readFileBytes(const char* path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
        std::rewind(f);
    }
    std::uint8_t chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    const int readErrno = errno;
    std::fclose(f);
    if (failed) {
        error = std::strerror(readErrno);
        return false;
    }
    return true;
}

namespace {

// One replacement in progress: remembers whether a stage failed by injection
// so that the reported reason is the injected one.
class Stage {
public:
    bool refused(ReplaceStage stage) {
        injected_ = injectedFault(stage);
        return injected_;
    }
    bool injected() const { return injected_; }

private:
    bool injected_ = false;
};

}  // namespace

#ifdef _WIN32

namespace {

std::string systemMessage(DWORD code) {
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer, nullptr);
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == '.')) --n;
    if (n == 0) return "system error " + std::to_string(code);
    return std::string(buffer, n);
}

std::string folderOf(const char* path) {
    const std::string p(path);
    const auto slash = p.find_last_of("\\/");
    if (slash == std::string::npos) return (p.size() >= 2 && p[1] == ':') ? p.substr(0, 2) : ".";
    if (slash == 0 || (slash == 2 && p[1] == ':')) return p.substr(0, slash + 1);
    return p.substr(0, slash);
}

}  // namespace

bool replaceFileAtomically(const char* path, std::span<const std::uint8_t> bytes, std::string& error) {
    Stage stage;
    HANDLE file = INVALID_HANDLE_VALUE;
    char temp[MAX_PATH] = "";
    auto abandon = [&]() {
        error = systemMessage(stage.injected() ? ERROR_WRITE_FAULT : GetLastError());
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (temp[0]) DeleteFileA(temp);
        return false;
    };
    if (stage.refused(ReplaceStage::Open) || GetTempFileNameA(folderOf(path).c_str(), "vsm", 0, temp) == 0) {
        temp[0] = '\0';
        return abandon();
    }
    file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return abandon();
    for (std::size_t done = 0; done < bytes.size();) {
        const DWORD piece = static_cast<DWORD>(std::min(kWriteChunk, bytes.size() - done));
        DWORD written = 0;
        if (stage.refused(ReplaceStage::Write) || !WriteFile(file, bytes.data() + done, piece, &written, nullptr))
            return abandon();
        done += written;
    }
    if (stage.refused(ReplaceStage::Flush) || stage.refused(ReplaceStage::Sync) || !FlushFileBuffers(file))
        return abandon();
    const bool closeRefused = stage.refused(ReplaceStage::Close);
    const bool closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (closeRefused || !closed) return abandon();
    if (stage.refused(ReplaceStage::Rename) ||
        !MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return abandon();
    return true;
}

#else

namespace {

// New files get the usual permissions; a replaced file keeps its own.
mode_t modeFor(const char* path) {
    struct stat st;
    if (::stat(path, &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Makes the rename itself durable.
void syncFolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool replaceFileAtomically(const char* path, std::span<const std::uint8_t> bytes, std::string& error) {
    Stage stage;
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = -1;
    auto abandon = [&]() {
        error = std::strerror(stage.injected() ? EIO : errno);
        if (fd >= 0) ::close(fd);
        if (fd != -2) ::unlink(temp.c_str());
        return false;
    };
    if (stage.refused(ReplaceStage::Open) || (fd = ::mkstemp(temp.data())) < 0) {
        fd = -2;  // nothing was created
        return abandon();
    }
    if (::fchmod(fd, modeFor(path)) != 0) return abandon();
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(kWriteChunk, bytes.size() - done);
        if (stage.refused(ReplaceStage::Write)) return abandon();
        const ssize_t written = ::write(fd, bytes.data() + done, piece);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            return abandon();
        }
        done += static_cast<std::size_t>(written);
    }
    if (stage.refused(ReplaceStage::Flush) || stage.refused(ReplaceStage::Sync) || ::fsync(fd) != 0) return abandon();
    const int closing = fd;
    fd = -1;
    const bool closeRefused = stage.refused(ReplaceStage::Close);
    if (::close(closing) != 0 || closeRefused) return abandon();
    if (stage.refused(ReplaceStage::Rename) || ::rename(temp.c_str(), path) != 0) return abandon();
    syncFolderOf(path);
    return true;
}

#endif

}  // namespace vesmarel
