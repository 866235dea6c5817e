// Saving on Windows.
//
// A disk file is saved through a temporary file in its folder, which
// ReplaceFileW puts in place of an existing target (keeping its attributes
// and security) and MoveFileExW names for a new one. A file with other hard
// links is overwritten in place, after a flushed copy of the old file has
// been put beside it. A console control handler removes the temporary file
// when the program is interrupted, and waits for an in-place write to end.
#include <windows.h>

#include <vector>

#include "project/file_owner.h"
#include "project/file_system.h"

namespace vesmarel {

namespace {

using namespace file_system;

// ---- interruptions

// The temporary file that an interruption removes; the handler runs on a
// thread of its own. The file is opened with FILE_SHARE_DELETE, so that it
// can be deleted while this process still writes it.
wchar_t pendingPath[32768];
volatile LONG pendingArmed = 0;

// Held while an in-place write has made the copy the only whole old file.
// A critical section rather than a lighter lock: one console event's thread
// may enter it twice, through two handlers.
struct InPlaceLock {
    CRITICAL_SECTION section;
    InPlaceLock() { InitializeCriticalSection(&section); }
};
InPlaceLock inPlaceWriting;

BOOL WINAPI removePending(DWORD) {
    endSavesForExit();
    return FALSE;  // on to the handlers installed before, then the default one, which ends the process
}

class InPlaceWriting {
public:
    InPlaceWriting() { EnterCriticalSection(&inPlaceWriting.section); }
    ~InPlaceWriting() { LeaveCriticalSection(&inPlaceWriting.section); }
    InPlaceWriting(const InPlaceWriting&) = delete;
    InPlaceWriting& operator=(const InPlaceWriting&) = delete;
};

void arm(const std::wstring& path) {
    static const bool handlerInstalled = SetConsoleCtrlHandler(removePending, TRUE);
    (void)handlerInstalled;
    InterlockedExchange(&pendingArmed, 0);
    path.copy(pendingPath, std::size(pendingPath) - 1);
    pendingPath[std::min(path.size(), std::size(pendingPath) - 1)] = L'\0';
    InterlockedExchange(&pendingArmed, 1);
}

void disarm() { InterlockedExchange(&pendingArmed, 0); }

// ---- writing

class Failure {
public:
    bool system(DWORD code = GetLastError()) {
        reason_ = systemReason(code);
        return false;
    }
    bool with(const std::string& reason) {
        reason_ = reason;
        return false;
    }
    bool injected(ReplaceStage stage) { return injectedFault(stage) && !system(ERROR_WRITE_FAULT); }
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

bool writeAll(HANDLE file, std::span<const std::uint8_t> bytes, Failure& failure) {
    for (std::size_t done = 0; done < bytes.size();) {
        if (failure.injected(ReplaceStage::Write)) return false;
        const auto piece = static_cast<DWORD>(std::min(kWriteChunk, bytes.size() - done));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, piece, &written, nullptr)) return failure.system();
        if (written == 0) return failure.system(ERROR_DISK_FULL);
        done += written;
    }
    return true;
}

bool writeImageTo(HANDLE file, const ImageWriter& writeImage, Failure& failure) {
    const ImageEnd end =
        streamImage(writeImage, [&](std::span<const std::uint8_t> piece) { return writeAll(file, piece, failure); });
    if (const char* reason = imageEndReason(end)) return failure.with(reason);
    return end == ImageEnd::Written;
}

bool flush(HANDLE file, Failure& failure) {
    if (failure.injected(ReplaceStage::Flush) || failure.injected(ReplaceStage::Sync)) return false;
    return FlushFileBuffers(file) || failure.system();
}

bool rewind(HANDLE file) { return SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN); }

// Copies `from` whole over the start of `to`, which is cut to its length and flushed.
bool copyContents(HANDLE from, HANDLE to, Failure& failure) {
    if (!rewind(from) || !rewind(to)) return failure.system();
    std::vector<std::uint8_t> buffer(kWriteChunk);
    while (true) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return failure.system();
        if (got == 0) break;
        DWORD written = 0;
        if (!WriteFile(to, buffer.data(), got, &written, nullptr)) return failure.system();
        if (written != got) return failure.system(ERROR_DISK_FULL);
    }
    return (SetEndOfFile(to) && FlushFileBuffers(to)) || failure.system();
}

std::wstring folderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return (path.size() >= 2 && path[1] == L':') ? path.substr(0, 2) : L".";
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::wstring inFolder(const std::wstring& folder, const std::string& name) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && path.back() != L':') path += L'\\';
    path.append(name.begin(), name.end());
    return longPathForm(std::move(path));
}

// The file that `path` names, following a symbolic link.
std::wstring finalPath(HANDLE file, const std::wstring& path) {
    const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (needed == 0) return path;
    std::wstring final(needed, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, final.data(), needed, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= needed) return path;
    final.resize(length);
    return final;
}

// A temporary file beside the target that takes the target's place once it
// is complete, and is gone otherwise.
class Replacement {
public:
    Replacement(std::wstring target, bool exists) : target_(std::move(target)), exists_(exists) {}
    ~Replacement() {
        file_.reset();
        if (!temp_.empty() && !placed_) DeleteFileW(temp_.c_str());
        disarm();
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool open(Failure& failure) {
        if (failure.injected(ReplaceStage::Open)) return false;
        const std::wstring folder = folderOf(target_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp_ = inFolder(folder, temporaryName(".tmp"));
            arm(temp_);
            file_.reset(CreateFileW(temp_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_) return true;
            const DWORD code = GetLastError();
            disarm();
            temp_.clear();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return failure.system(code);
        }
        return failure.system(ERROR_FILE_EXISTS);
    }

    bool write(const ImageWriter& writeImage, Failure& failure) {
        return writeImageTo(file_.get(), writeImage, failure);
    }

    bool commit(Failure& failure) {
        if (failure.injected(ReplaceStage::Flush) || failure.injected(ReplaceStage::Sync)) return false;
        if (!FlushFileBuffers(file_.get())) return failure.system();
        const bool closeRefused = failure.injected(ReplaceStage::Close);
        if (!file_.reset()) return failure.system();
        if (closeRefused || failure.injected(ReplaceStage::Rename)) return false;
        if (exists_ && heldByAnotherProgram()) return failure.with(kInUse);
        if (!(exists_ ? replace() : move())) return failure.system();
        placed_ = true;
        disarm();
        return true;
    }

private:
    bool move() const {
        return MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }

    // Keeps the target's attributes (given to the temporary file first,
    // since Wine's ReplaceFileW does not carry them over) and security.
    // Wine's ReplaceFileW also makes a temporary file of its own beside the
    // target, with GetTempFileNameW into a buffer of MAX_PATH characters: in
    // a folder longer than that function allows it fails ("invalid name",
    // "permission denied") or overruns the buffer. There the temporary file
    // takes the target's security too, and then its place.
    bool replace() const {
        if (!copyAttributes()) return false;
        if (!(runsUnderWine() && folderOf(target_).size() > MAX_PATH - 14))
            return ReplaceFileW(target_.c_str(), temp_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                nullptr);
        // The owner and group need a privilege that the caller may lack; the
        // access list must be kept.
        const bool secured =
            copySecurity(OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION) ||
            copySecurity(DACL_SECURITY_INFORMATION);
        return secured && move();
    }

    static bool runsUnderWine() {
        static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
        return wine;
    }

    bool copyAttributes() const {
        constexpr DWORD kKept =
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD attributes = GetFileAttributesW(target_.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        return !(attributes & kKept) || SetFileAttributesW(temp_.c_str(), attributes & kKept);
    }

    bool copySecurity(SECURITY_INFORMATION parts) const {
        DWORD needed = 0;
        GetFileSecurityW(target_.c_str(), parts, nullptr, 0, &needed);
        if (needed == 0) return false;
        std::vector<std::uint8_t> descriptor(needed);
        return GetFileSecurityW(target_.c_str(), parts, descriptor.data(), needed, &needed) &&
               SetFileSecurityW(temp_.c_str(), parts, descriptor.data());
    }

    // ReplaceFileW would fail too, but may leave a file of its own behind.
    bool heldByAnotherProgram() const {
        const UniqueHandle target(CreateFileW(target_.c_str(), GENERIC_READ | DELETE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return !target && GetLastError() == ERROR_SHARING_VIOLATION;
    }

    std::wstring target_;
    bool exists_;
    std::wstring temp_;
    UniqueHandle file_;
    bool placed_ = false;
};

// A path as messages show it: in the ANSI code page, without the \\?\ form.
std::string shownPath(std::wstring path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        path = L"\\" + path.substr(7);
    } else if (path.starts_with(L"\\\\?\\")) {
        path = path.substr(4);
    }
    const int needed = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1) return {};
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow.data(), needed, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(needed - 1));
    return narrow;
}

// Overwrites the target in place, for a file with other hard links: first a
// flushed whole copy of the old file beside it, then the new bytes. A
// failure part-way puts the old bytes back from the copy; if even that
// fails, the reason names the copy. An interruption waits until the target
// is whole again.
bool writeInPlace(const std::wstring& target, const ImageWriter& writeImage, Failure& failure) {
    if (failure.injected(ReplaceStage::Open)) return false;
    const UniqueHandle file(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return failure.system();

    const std::string copyName = temporaryName(".old");
    const std::wstring copyPath = inFolder(folderOf(target), copyName);
    arm(copyPath);
    UniqueHandle copy(CreateFileW(copyPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy) {
        disarm();
        return failure.system();
    }
    const auto removeCopy = [&] {
        copy.reset();
        DeleteFileW(copyPath.c_str());
    };
    Failure copyFailure;
    if (!copyContents(file.get(), copy.get(), copyFailure)) {
        removeCopy();
        disarm();
        return failure.with(copyFailure.reason());
    }

    const InPlaceWriting writing;
    disarm();
    const bool saved = rewind(file.get()) && writeImageTo(file.get(), writeImage, failure) &&
                       (SetEndOfFile(file.get()) || failure.system()) && flush(file.get(), failure);
    if (saved) {
        removeCopy();
        return true;
    }
    if (failure.reason().empty()) failure.system();
    const std::string reason = failure.reason();
    Failure restoreFailure;
    if (!restoreFailure.injected(ReplaceStage::Restore) && copyContents(copy.get(), file.get(), restoreFailure)) {
        removeCopy();
        return failure.with(reason);
    }
    return failure.with(reason + "; the old file is whole in " + quotedName(shownPath(copyPath)));
}

bool hasOtherHardLinks(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(file, &information) && information.nNumberOfLinks > 1;
}

// Writes into a target that is not a disk file (NUL, CON, a pipe), with no
// temporary file and no rename.
bool writeStraight(const std::wstring& target, const ImageWriter& writeImage, Failure& failure) {
    if (failure.injected(ReplaceStage::Open)) return false;
    UniqueHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return failure.system();
    if (!writeImageTo(file.get(), writeImage, failure)) return false;
    return file.reset() || failure.system();
}

// What an existing target is, learnt through a handle that is closed again
// before the target is written: a rename over a file fails while a handle
// to it is open.
enum class Kind { Missing, DiskFile, HardLinked, NotADiskFile };

Kind examine(std::wstring& target, DWORD attributes) {
    const UniqueHandle probe(CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!probe) return Kind::Missing;
    if (GetFileType(probe.get()) != FILE_TYPE_DISK) return Kind::NotADiskFile;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        target = longPathForm(finalPath(probe.get(), target));
    return hasOtherHardLinks(probe.get()) ? Kind::HardLinked : Kind::DiskFile;
}

// Whether a save to a disk file of these attributes is refused before
// anything is written.
bool refused(DWORD attributes, Failure& failure) {
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return !failure.with(kIsDirectory);
    return (attributes & FILE_ATTRIBUTE_READONLY) && !failure.with(kReadOnly);
}

bool save(const char* path, const ImageWriter& writeImage, Failure& failure) {
    std::wstring target = widePath(path);
    if (target.empty()) return failure.system(ERROR_PATH_NOT_FOUND);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const Kind kind = examine(target, attributes);
    if (kind == Kind::NotADiskFile) return writeStraight(target, writeImage, failure);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (refused(attributes, failure)) return false;
    if (kind == Kind::HardLinked) return writeInPlace(target, writeImage, failure);

    Replacement replacement(target, exists);
    return replacement.open(failure) && replacement.write(writeImage, failure) && replacement.commit(failure);
}

}  // namespace

void endSavesForExit() {
    if (InterlockedExchange(&pendingArmed, 0)) DeleteFileW(pendingPath);
    // Kept once entered: the process is ending, and no in-place write may
    // start before it has.
    EnterCriticalSection(&inPlaceWriting.section);
}

bool replaceFileAtomically(const char* path, const ImageWriter& writeImage, std::string& error) {
    Failure failure;
    if (save(path, writeImage, failure)) return true;
    error = failure.reason();
    return false;
}

bool saveAllowed(const char* path, std::string& error) {
    std::wstring target = widePath(path);
    Failure failure;
    if (target.empty()) {
        failure.system(ERROR_PATH_NOT_FOUND);
    } else {
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (examine(target, attributes) == Kind::NotADiskFile || !refused(attributes, failure)) return true;
    }
    error = failure.reason();
    return false;
}

bool replaceNameKeepingMetadata(const char* path, const char*, std::span<const std::uint8_t> bytes,
                                std::string& error) {
    return replaceFileAtomically(path, bytes, error);
}

bool savedThroughANewFile(const char* path) {
    std::wstring target = widePath(path);
    if (target.empty()) return false;
    const Kind kind = examine(target, GetFileAttributesW(target.c_str()));
    return kind == Kind::Missing || kind == Kind::DiskFile;
}

bool writeStandardOutput(const ImageWriter& writeImage, std::string& error) {
    Failure failure;
    if (!failure.injected(ReplaceStage::Open) && writeImageTo(GetStdHandle(STD_OUTPUT_HANDLE), writeImage, failure))
        return true;
    error = failure.reason();
    return false;
}

bool standardOutputIsTerminal() {
    DWORD mode = 0;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    return GetFileType(out) == FILE_TYPE_CHAR && GetConsoleMode(out, &mode);
}

}  // namespace vesmarel
