// Reading whole inputs on Windows, through the wide file functions so that
// paths longer than MAX_PATH can be read.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "project/file_owner.h"
#include "project/file_system.h"

namespace vesmarel {

namespace file_system {

// Two-call pattern: the first call returns the buffer size including the terminating null, and the
// second returns the length without it. For example, needed 20 gives length 19. A length of needed
// or more means the result no longer fits, so it is treated as failure.
std::optional<std::wstring> fullPathName(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::nullopt;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return std::nullopt;
    full.resize(length);
    return full;
}

std::wstring longPathForm(std::wstring path) {
    // CreateDirectoryW's limit, the smallest of the wide functions' limits.
    constexpr std::size_t kShortEnough = MAX_PATH - 12;
    if (path.size() < kShortEnough || path.starts_with(L"\\\\?\\")) return path;
    const std::optional<std::wstring> full = fullPathName(path);
    if (!full) return path;
    // A network path \\server\share\x becomes \\?\UNC\server\share\x, dropping its two leading
    // backslashes.
    if (full->starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);
    return L"\\\\?\\" + *full;
}

std::wstring widePath(const char* path) {
    // Converts from the ANSI code page. The count includes the terminating null, so 1 or less
    // means an empty path or a failed conversion, and yields an empty string.
    const int needed = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (needed <= 1) return {};
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), needed);
    wide.resize(static_cast<std::size_t>(needed - 1));
    return longPathForm(std::move(wide));
}

}  // namespace file_system

namespace {

using namespace file_system;

// Bytes read, 0 at the end (a closed pipe ends a stream too), -1 on failure.
long long readSome(HANDLE file, std::uint8_t* into, std::size_t size) {
    DWORD got = 0;
    // ReadFile takes a DWORD count. Capping each read at kWriteChunk keeps a size_t above 4 GiB
    // from being cut short by the cast.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, kWriteChunk));
    if (ReadFile(file, into, piece, &got, nullptr)) return got;
    // A pipe whose writer has closed reports ERROR_BROKEN_PIPE, which is read here as the end.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

// Reads `file` whole: a disk file by its length, anything else as a stream.
// Returns the message on failure, or an empty string.
std::string readWhole(HANDLE file, std::string_view name, InputBytes& bytes) {
    LARGE_INTEGER size{};
    std::uint64_t length = 0;
    // Only a disk file with a positive size gets a length. Pipes, consoles, and empty or unsized
    // files are read as streams.
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0)
        length = static_cast<std::uint64_t>(size.QuadPart);
    const auto readSomeOf = [file](std::uint8_t* into, std::size_t n) { return readSome(file, into, n); };
    return readInput(readSomeOf, length, name, bytes);
}

// Opens `path` for reading, or sets `error` to the whole message.
UniqueHandle openForReading(const char* path, std::string& error) {
    const std::wstring wide = widePath(path);
    // The share flags let other programs go on reading, writing, renaming or deleting the file
    // while it is open.
    UniqueHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        // The code is kept before GetFileAttributesW can replace the last error. A folder makes
        // CreateFileW fail with an unrelated reason, so the attributes decide whether to say
        // kIsDirectory instead.
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        error = fileMessage("open", quotedName(path), folder ? kIsDirectory : systemReason(code));
    }
    return file;
}

}  // namespace

namespace file_system {

std::uint64_t memoryLimit() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // Returns SIZE_MAX if the memory status cannot be read.
    if (!GlobalMemoryStatusEx(&status)) return SIZE_MAX;
    // The smallest of physical memory, the process's virtual address space, and SIZE_MAX, so the
    // result always fits in a size_t.
    return std::min<std::uint64_t>({status.ullTotalPhys, status.ullTotalVirtual, SIZE_MAX});
}

}  // namespace file_system

bool openInput(const char* path, std::unique_ptr<FilePieces>& pieces, InputBytes& bytes, std::string& error) {
    // openForReading has already set `error` on failure. The shared_ptr keeps the handle open for
    // as long as the read lambda lives.
    auto file = std::make_shared<UniqueHandle>(openForReading(path, error));
    if (!*file) return false;
    LARGE_INTEGER size{};
    if (GetFileType(file->get()) == FILE_TYPE_DISK && GetFileSizeEx(file->get(), &size)) {
        // On a build where size_t is narrower than the file's size, the length could not be held.
        // It is refused as too large for memory before the cast below.
        if (static_cast<unsigned long long>(size.QuadPart) >= SIZE_MAX) {
            error =
                fileMessage("load", quotedName(path), notEnoughMemoryFor(static_cast<std::uint64_t>(size.QuadPart)));
            return false;
        }
        const auto read = [file](std::uint8_t* into, std::size_t n) { return readSome(file->get(), into, n); };
        pieces = std::make_unique<FilePieces>(read, static_cast<std::size_t>(size.QuadPart), quotedName(path));
        return true;
    }
    error = readWhole(file->get(), quotedName(path), bytes);
    return error.empty();
}

bool readFileBytes(const char* path, InputBytes& bytes, std::string& error) {
    const UniqueHandle file = openForReading(path, error);
    if (!file) return false;
    error = readWhole(file.get(), quotedName(path), bytes);
    return error.empty();
}

bool readStandardInput(InputBytes& bytes, std::string& error) {
    // The standard input handle belongs to the process and is not closed here.
    error = readWhole(GetStdHandle(STD_INPUT_HANDLE), kStandardInputName, bytes);
    return error.empty();
}

}  // namespace vesmarel
