// Reading whole inputs on Windows, through the wide file functions so that
// paths longer than MAX_PATH can be read.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "project/files/file_owner.h"
#include "project/files/file_system.h"

namespace vesmarel {

namespace file_system {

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
    if (full->starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);
    return L"\\\\?\\" + *full;
}

std::wstring widePath(const char* path) {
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
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, kWriteChunk));
    if (ReadFile(file, into, piece, &got, nullptr)) return got;
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

// Reads `file` whole: a disk file by its length, anything else as a stream.
Expected<InputBytes> readWhole(HANDLE file, std::string_view name) {
    LARGE_INTEGER size{};
    std::uint64_t length = 0;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0)
        length = static_cast<std::uint64_t>(size.QuadPart);
    const auto readSomeOf = [file](std::uint8_t* into, std::size_t n) { return readSome(file, into, n); };
    return readInput(readSomeOf, length, name);
}

// Opens `path` for reading (and writing, where `access` asks).
Expected<UniqueHandle> openForReading(const char* path, DWORD access) {
    const std::wstring wide = widePath(path);
    UniqueHandle file(CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return file;
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return Failure{fileMessage("open", quotedName(path), folder ? kIsDirectory : systemReason(code))};
}

}  // namespace

namespace file_system {

std::uint64_t memoryLimit() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return SIZE_MAX;
    return std::min<std::uint64_t>({status.ullTotalPhys, status.ullTotalVirtual, SIZE_MAX});
}

}  // namespace file_system

HeldFile::operator bool() const { return system_ && system_->handle; }
std::size_t HeldFile::size() const {
    return static_cast<std::size_t>((std::uint64_t{system_->locked.nFileSizeHigh} << 32) |
                                    system_->locked.nFileSizeLow);
}
long long HeldFile::readSome(std::uint8_t* into, std::size_t size) {
    return vesmarel::readSome(system_->handle.get(), into, size);
}

bool HeldFile::unchanged() const {
    BY_HANDLE_FILE_INFORMATION now;
    const BY_HANDLE_FILE_INFORMATION& then = system_->locked;
    return GetFileInformationByHandle(system_->handle.get(), &now) && now.nFileSizeHigh == then.nFileSizeHigh &&
           now.nFileSizeLow == then.nFileSizeLow && CompareFileTime(&now.ftLastWriteTime, &then.ftLastWriteTime) == 0;
}

namespace {

// Waits for a lock of `hold` on the whole file: shared to read, exclusive to
// write. Wine makes it a POSIX record lock, which Linux runs take too. Where
// the file system has no locks, the run goes ahead unheld.
void lockFor(HANDLE file, FileHold hold) {
    OVERLAPPED at{};
    LockFileEx(file, hold == FileHold::Writing ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, MAXDWORD, MAXDWORD, &at);
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Whether `path` now names another file than the one described by `locked`.
bool namesAnotherFile(const std::wstring& path, const BY_HANDLE_FILE_INFORMATION& locked) {
    const UniqueHandle named(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION now;
    return named && GetFileInformationByHandle(named.get(), &now) && !sameFile(now, locked);
}

}  // namespace

Expected<void> openInput(const char* path, FileHold hold, HeldFile& held, InputBytes& bytes) {
    // Writing needs a handle that may write: the in-place write goes
    // through it. Others may open the file meanwhile, so that they wait for
    // the lock rather than find the file in use.
    const DWORD access = hold == FileHold::Writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const std::wstring wide = widePath(path);
    while (true) {
        Expected<UniqueHandle> opened = openForReading(path, access);
        if (!opened) return opened.failure();
        UniqueHandle file = std::move(*opened);
        BY_HANDLE_FILE_INFORMATION information;
        if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &information)) {
            Expected<InputBytes> whole = readWhole(file.get(), quotedName(path));
            if (!whole) return whole.failure();
            bytes = std::move(*whole);
            return {};
        }
        lockFor(file.get(), hold);
        // Another save may have put a new file in its place while this one
        // waited: that file is the project now.
        if (namesAnotherFile(wide, information)) continue;
        auto system = std::make_unique<HeldFile::System>();
        if (!GetFileInformationByHandle(file.get(), &system->locked))
            return Failure{fileMessage("read", quotedName(path), systemReason(GetLastError()))};
        const std::uint64_t size = (std::uint64_t{system->locked.nFileSizeHigh} << 32) | system->locked.nFileSizeLow;
        if (size >= SIZE_MAX) return Failure{fileMessage("load", quotedName(path), notEnoughMemoryFor(size))};
        system->handle = std::move(file);
        held = HeldFile(std::move(system));
        return {};
    }
}

namespace {

std::optional<FileIdentity> identityOf(HANDLE file, std::string name = {}) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, std::move(name)};
}

UniqueHandle openToLookAt(const std::wstring& path) {
    return UniqueHandle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

std::optional<FileIdentity> nameIdentity(const char* path, bool) {
    const std::wstring wide = widePath(path);
    if (wide.empty()) return std::nullopt;
    // Its folder, and its name in it in the case that Windows ignores
    // folded away.
    const std::wstring full = fullPathName(wide).value_or(wide);
    const auto slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::nullopt;
    const UniqueHandle folder = openToLookAt(longPathForm(full.substr(0, slash + 1)));
    const std::string given(path);
    const auto separator = given.find_last_of("\\/");
    std::string name = separator == std::string::npos ? given : given.substr(separator + 1);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!folder) return std::nullopt;
    return identityOf(folder.get(), name);
}

std::optional<FileIdentity> fileIdentity(const char* path) {
    const std::wstring wide = widePath(path);
    if (wide.empty()) return std::nullopt;
    if (const UniqueHandle file = openToLookAt(wide)) return identityOf(file.get());
    return nameIdentity(path, true);
}

std::optional<FileIdentity> standardOutputIdentity() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (GetFileType(out) != FILE_TYPE_DISK) return std::nullopt;
    return identityOf(out);
}

bool isTerminal(StandardStream stream) {
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

Expected<InputBytes> readFileBytes(const char* path) {
    const Expected<UniqueHandle> file = openForReading(path, GENERIC_READ);
    if (!file) return file.failure();
    return readWhole(file->get(), quotedName(path));
}

Expected<InputBytes> readStandardInput() { return readWhole(GetStdHandle(STD_INPUT_HANDLE), kStandardInputName); }

}  // namespace vesmarel
