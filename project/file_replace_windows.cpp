// Saving on Windows.
//
// A disk file is saved through a temporary file in its folder, which
// ReplaceFileW puts in place of an existing target (keeping its attributes
// and security) and MoveFileExW names for a new one. A console control
// handler removes the temporary file when the program is interrupted.
#include <windows.h>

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

BOOL WINAPI removePending(DWORD) {
    if (InterlockedExchange(&pendingArmed, 0)) DeleteFileW(pendingPath);
    return FALSE;  // on to the default handling, which ends the process
}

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
    return streamImage(writeImage, [&](std::span<const std::uint8_t> piece) { return writeAll(file, piece, failure); });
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

    // Keeps the target's attributes and security.
    bool replace() const {
        return ReplaceFileW(target_.c_str(), temp_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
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

bool save(const char* path, const ImageWriter& writeImage, Failure& failure) {
    std::wstring target = widePath(path);
    if (target.empty()) return failure.system(ERROR_PATH_NOT_FOUND);
    const UniqueHandle probe(CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (probe && GetFileType(probe.get()) != FILE_TYPE_DISK) return writeStraight(target, writeImage, failure);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return failure.with(kIsDirectory);
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return failure.with(kReadOnly);
    if (probe && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) target = longPathForm(finalPath(probe.get(), target));

    Replacement replacement(target, exists);
    return replacement.open(failure) && replacement.write(writeImage, failure) && replacement.commit(failure);
}

}  // namespace

bool replaceFileAtomically(const char* path, const ImageWriter& writeImage, std::string& error) {
    Failure failure;
    if (save(path, writeImage, failure)) return true;
    error = failure.reason();
    return false;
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
