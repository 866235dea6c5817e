// Saving on Windows.
//
// A disk file is saved through a temporary file in its folder, which
// ReplaceFileW puts in place of an existing target (keeping its attributes
// and security), and which is renamed through its own handle to a new name.
// A file with other hard links is overwritten in place, after a flushed copy
// of the old file has been put beside it (the algorithm that Linux shares,
// file_in_place.cpp).
// A console control handler removes the temporary file when the program is
// interrupted, and waits for an in-place write to end. A temporary file and
// a copy are marked to be removed when their last handle closes for as long
// as they are unfinished, so that a process ended from outside (SIGTERM and
// SIGHUP under Wine, whose server closes a dead process's handles) leaves
// neither behind. A file that holds a copy of a project is open to no one.
//
// Under Wine a new file cannot be given the Unix mode of the one it
// replaces (neither ReplaceFileW, a security descriptor nor CopyFileW
// carries it), and ReplaceFileW of a Unix symbolic link removes the file it
// names: there an existing target is overwritten in place, after its links
// are followed. A temporary file is locked (LockFileEx, which Wine makes a
// POSIX record lock that the Linux build's clean-up of abandoned temporary
// files honours) for as long as it has its name. Wine reports the removal
// of a file in an append-only folder done and removes nothing: a file that
// cannot be removed is emptied, and the next save there takes it as its own.
#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "project/files/file_owner.h"
#include "project/files/file_system.h"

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

// Installs the console control handler, once, before the first save that needs it.
void watchConsoleEvents() {
    static const bool handlerInstalled = SetConsoleCtrlHandler(removePending, TRUE);
    (void)handlerInstalled;
}

void arm(const std::wstring& path) {
    watchConsoleEvents();
    InterlockedExchange(&pendingArmed, 0);
    path.copy(pendingPath, std::size(pendingPath) - 1);
    pendingPath[std::min(path.size(), std::size(pendingPath) - 1)] = L'\0';
    InterlockedExchange(&pendingArmed, 1);
}

void disarm() { InterlockedExchange(&pendingArmed, 0); }

// ---- writing

// A handle as the shared parts of saving see it.
class WindowsFile final : public SystemFile {
public:
    WindowsFile() = default;
    explicit WindowsFile(HANDLE handle) : handle_(handle) {}

    HANDLE get() const { return handle_.get(); }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    bool reset(HANDLE handle = INVALID_HANDLE_VALUE) { return handle_.reset(handle); }

    long long readSome(std::uint8_t* into, std::size_t size) override {
        DWORD got = 0;
        const auto piece = static_cast<DWORD>(std::min(size, kWriteChunk));
        return ReadFile(handle_.get(), into, piece, &got, nullptr) ? got : -1;
    }
    long long writeSome(const std::uint8_t* from, std::size_t size) override {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min(size, kWriteChunk));
        return WriteFile(handle_.get(), from, piece, &written, nullptr) ? written : -1;
    }
    bool rewind() override { return SetFilePointerEx(handle_.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN); }
    bool truncate(std::uint64_t length) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(length);
        return SetFilePointerEx(handle_.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(handle_.get());
    }
    bool flush() override { return FlushFileBuffers(handle_.get()); }

private:
    UniqueHandle handle_;
};

bool runsUnderWine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// Set only by tests: under Wine too an existing target is replaced with
// ReplaceFileW, as on Windows itself.
bool replacedUnderWine = false;

// Waits for an exclusive lock on `bytes` bytes from `offset` of the file.
bool lockExclusively(HANDLE file, std::uint64_t offset, std::uint64_t bytes) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, static_cast<DWORD>(bytes), static_cast<DWORD>(bytes >> 32),
                      &at);
}

// Where a temporary file's lock lies: one byte far beyond its end, so that
// Windows, whose locks bind reads and writes too, lets the file be written
// and renamed while the lock is held.
constexpr std::uint64_t kTemporaryLockOffset = std::uint64_t{1} << 62;

// Locks a temporary file or copy of this save's, unless another save holds
// it already: false then. Where the file system has no locks, it goes
// unlocked.
bool lockAsOurs(HANDLE file) {
    OVERLAPPED at{};
    at.OffsetHigh = static_cast<DWORD>(kTemporaryLockOffset >> 32);
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) ||
           GetLastError() != ERROR_LOCK_VIOLATION;
}

// What a save needs of a temporary file or copy it writes: to write, read
// back (a copy), mark for removal and set who may open it.
constexpr DWORD kOwnFileAccess = GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC;

// Marks the file to be removed once its last handle is closed, or takes the
// mark away. A process that dies has its handles closed (by Wine's server,
// under Wine), so a marked file goes with it.
bool removeOnClose(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Sets the file's access list through its handle (SetSecurityInfo would
// merge in what the folder passes on).
void setAccessList(HANDLE file, PACL list) {
    SECURITY_DESCRIPTOR descriptor;
    if (InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE))
        SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, &descriptor);
}

// Gives the file an empty access list, so that no user may open it (the
// handles already open keep their access): a copy of a project then gives
// no one access that the project does not. Under Wine that is Unix mode
// 0000, since the modes that Wine makes of an access list give the group
// what they give the owner; Wine then lets a file be marked for removal
// only before. A file system without access lists (FAT) opens every file
// to all, the project too.
void makePrivate(HANDLE file) {
    ACL empty;
    if (InitializeAcl(&empty, sizeof empty, ACL_REVISION)) setAccessList(file, &empty);
}

// Opens an emptied file to its owner again, so that where it cannot be
// removed, a later save of the same user can take it as its own.
void openToOwner(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return;
    std::vector<std::uint8_t> list(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(owner));
    const auto acl = reinterpret_cast<PACL>(list.data());
    if (InitializeAcl(acl, static_cast<DWORD>(list.size()), ACL_REVISION) &&
        AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE, owner))
        setAccessList(file, acl);
    LocalFree(descriptor);
}

// Empties a temporary file or copy of this save's and removes it once the
// handle is closed; where the folder lets nothing be removed, it stays
// empty and open to its owner.
void emptyAndRemoveOnClose(WindowsFile& file) {
    file.truncate(0);
    openToOwner(file.get());
    removeOnClose(file.get(), true);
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

// The absolute form of `path`, with backslashes: a bare name or a path with
// slashes names its folder as ReplaceFileW and a temporary file beside it
// need.
std::wstring absolutePath(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
    return longPathForm(fullPathName(path).value_or(path));
}

// The file that `path` names, following symbolic links (Unix ones too,
// under Wine).
std::wstring finalPath(HANDLE file, const std::wstring& path) {
    const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (needed == 0) return path;
    std::wstring final(needed, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, final.data(), needed, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= needed) return path;
    final.resize(length);
    return final;
}

// The file's identity: its volume and index.
bool identity(HANDLE file, std::uint64_t& volume, std::uint64_t& index) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    volume = information.dwVolumeSerialNumber;
    index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return true;
}

// Whether `path` still names the file open as `file`.
bool stillNamed(HANDLE file, const std::wstring& path) {
    const UniqueHandle named(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::uint64_t volumeA = 0, indexA = 0, volumeB = 0, indexB = 0;
    return named && identity(file, volumeA, indexA) && identity(named.get(), volumeB, indexB) && volumeA == volumeB &&
           indexA == indexB;
}

// An empty temporary file or copy (by `suffix`) that an earlier save in the
// folder could not remove, with no other name and held by no other save:
// taken, locked, as this save's own. Otherwise an empty handle.
struct Leftover {
    UniqueHandle file;
    std::wstring path;
};

bool isLeftover(HANDLE file, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(file, &information) && information.nNumberOfLinks == 1 &&
           information.nFileSizeLow == 0 && information.nFileSizeHigh == 0 && stillNamed(file, path);
}

Leftover takeLeftover(const std::wstring& folder, std::string_view suffix) {
    Leftover leftover;
    WIN32_FIND_DATAW found;
    const HANDLE search =
        FindFirstFileW(inFolder(folder, std::string(kTemporaryPrefix) + "*" + std::string(suffix)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return leftover;
    do {
        const std::wstring wide = found.cFileName;
        if (found.nFileSizeLow || found.nFileSizeHigh ||
            !std::all_of(wide.begin(), wide.end(), [](wchar_t c) { return c > 0 && c < 0x80; }))
            continue;
        const std::string name(wide.begin(), wide.end());
        if (temporarySuffixOf(name) != suffix) continue;
        leftover.path = inFolder(folder, name);
        leftover.file.reset(CreateFileW(leftover.path.c_str(), kOwnFileAccess, FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (leftover.file && lockAsOurs(leftover.file.get()) && isLeftover(leftover.file.get(), leftover.path)) break;
        leftover.file.reset();
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return leftover;
}

// A temporary file beside the target that takes the target's place once it
// is complete, and is gone otherwise. It takes the attributes (and, on
// Windows itself, the security) of `model`, where that exists.
class Replacement {
public:
    Replacement(std::wstring target, bool exists) : Replacement(std::move(target), exists, {}) {}
    Replacement(std::wstring target, bool exists, std::wstring model)
        : target_(std::move(target)), exists_(exists), model_(std::move(model)) {}
    ~Replacement() {
        if (!temp_.empty() && !placed_) drop();
        file_.reset();
        lock_.reset();
        disarm();
    }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    Expected<void> open() {
        if (auto injected = injectedFailure(ReplaceStage::Open)) return *injected;
        if (auto opened = openTemporary(); !opened) return opened;
        removedOnClose_ = removeOnClose(file_.get(), true);
        // A copy of a project (a backup) is open to no one until it takes the project's access.
        if (!model_.empty()) makePrivate(file_.get());
        return {};
    }

private:
    // Takes an empty temporary file that an earlier save left, or makes one.
    Expected<void> openTemporary() {
        const std::wstring folder = folderOf(target_);
        Leftover leftover = takeLeftover(folder, kTemporarySuffix);
        if (leftover.file) {
            temp_ = leftover.path;
            arm(temp_);
            file_.reset(leftover.file.release());  // which holds the lock
            return {};
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            temp_ = inFolder(folder, temporaryName(kTemporarySuffix));
            arm(temp_);
            // Shared with the handle that holds the lock, below.
            file_.reset(CreateFileW(temp_.c_str(), kOwnFileAccess,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file_) {
                if (locked()) return {};
                // Taken for abandoned by a Linux save in the moment before it was locked.
                file_.reset();
                lock_.reset();
            } else {
                const DWORD code = GetLastError();
                if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                    disarm();
                    temp_.clear();
                    return systemFailure(code);
                }
            }
            disarm();
            temp_.clear();
        }
        return systemFailure(ERROR_FILE_EXISTS);
    }

    // Removes the unfinished temporary file; where the folder lets nothing
    // be removed, it is left empty, for the next save there to take.
    void drop() {
        if (!file_) {
            file_.reset(CreateFileW(temp_.c_str(), kOwnFileAccess,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        }
        if (file_) {
            emptyAndRemoveOnClose(file_);
        } else {
            DeleteFileW(temp_.c_str());
        }
    }

public:
    Expected<void> write(const ImageWriter& writeImage) { return writeImageTo(file_, writeImage); }

    // Puts the finished file in place of the target: ReplaceFileW for an
    // existing target; for a new one or, with `byName`, for whatever has the
    // target's name (a link included), which gives way, a rename through the
    // file's own handle, since a file open to no one (a backup, under Wine)
    // cannot be opened again by its name.
    Expected<void> commit(bool byName = false) {
        if (auto flushed = flush(file_); !flushed) return flushed;
        // Finished: from here the file is to be kept, under the target's name.
        if (removedOnClose_ && !removeOnClose(file_.get(), false)) return systemFailure();
        removedOnClose_ = false;
        for (const ReplaceStage stage : {ReplaceStage::Close, ReplaceStage::Rename}) {
            if (auto injected = injectedFailure(stage)) return *injected;
        }
        if (exists_ && !byName) return replaceExisting();
        if ((!model_.empty() && !keepModel()) || !renameOpenFile()) return systemFailure();
        placed_ = true;
        disarm();
        if (!file_.reset()) return systemFailure();
        return {};
    }

private:
    // Locks the file through a handle of its own, which stays open until
    // the file is placed or removed, and checks that the name still names it.
    // The handle may write: Wine takes only a read lock (which Linux does
    // not see as holding the file) through a handle that may not.
    bool locked() {
        lock_.reset(CreateFileW(temp_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        return (!lock_ || lockAsOurs(lock_.get())) && stillNamed(file_.get(), temp_);
    }

    Expected<void> replaceExisting() {
        if (!file_.reset()) return systemFailure();
        if (heldByAnotherProgram()) return Failure{kInUse};
        // ReplaceFileW opens the file in a way that an open handle refuses.
        lock_.reset();
        if (!replace()) return systemFailure();
        placed_ = true;
        disarm();
        return {};
    }

    bool renameOpenFile() const {
        std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target_.size() * sizeof(wchar_t));
        const auto rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = static_cast<DWORD>(target_.size() * sizeof(wchar_t));
        std::copy(target_.begin(), target_.end(), rename->FileName);
        return SetFileInformationByHandle(file_.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
    }

    // Keeps the target's attributes (given to the temporary file first,
    // since Wine's ReplaceFileW does not carry them over) and security.
    bool replace() const {
        return copyAttributes(target_) &&
               ReplaceFileW(target_.c_str(), temp_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    }

    // Gives the file the model's attributes and, on Windows itself, its
    // access list (under Wine a security descriptor sets a Unix mode of its
    // own making, wider than the model's).
    bool keepModel() const {
        if (!copyAttributes(model_)) return false;
        // The owner and group need a privilege that the caller may lack; the
        // access list is kept where it can be.
        if (!runsUnderWine() &&
            !copySecurity(OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION))
            copySecurity(DACL_SECURITY_INFORMATION);
        return true;
    }

    bool copyAttributes(const std::wstring& from) const {
        constexpr DWORD kKept =
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        const DWORD attributes = GetFileAttributesW(from.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if (!(attributes & kKept)) return true;
        if (!file_) return SetFileAttributesW(temp_.c_str(), attributes & kKept);
        FILE_BASIC_INFO basic{};  // times of 0 stay as they are
        basic.FileAttributes = attributes & kKept;
        return SetFileInformationByHandle(file_.get(), FileBasicInfo, &basic, sizeof basic);
    }

    bool copySecurity(SECURITY_INFORMATION parts) const {
        DWORD needed = 0;
        GetFileSecurityW(model_.c_str(), parts, nullptr, 0, &needed);
        if (needed == 0) return false;
        std::vector<std::uint8_t> descriptor(needed);
        return GetFileSecurityW(model_.c_str(), parts, descriptor.data(), needed, &needed) &&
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
    std::wstring model_;
    std::wstring temp_;
    WindowsFile file_;
    UniqueHandle lock_;
    bool removedOnClose_ = false;  // while it is unfinished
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

// The in-place write's target and copy on Windows.
class WindowsInPlace final : public InPlaceTarget {
public:
    // `held` is the target's handle where the run already holds it for
    // writing, or null.
    WindowsInPlace(const std::wstring& target, HANDLE held) : target_(target), held_(held) {}

    // Others may open the file meanwhile, so that a second save waits for
    // the lock rather than find the file in use; the lock keeps their
    // reads and writes out until the file is whole. A held file is written
    // through a duplicate of its handle, which shares its lock: another
    // handle of this process would be kept out by it.
    Expected<SystemFile*> openHeld() override {
        if (held_ != nullptr) {
            HANDLE duplicate = INVALID_HANDLE_VALUE;
            if (!DuplicateHandle(GetCurrentProcess(), held_, GetCurrentProcess(), &duplicate, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS))
                return systemFailure();
            file_.reset(duplicate);
            return &file_;
        }
        file_.reset(CreateFileW(target_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) return systemFailure();
        // Where the file system has no locks, writes go ahead unheld.
        lockExclusively(file_.get(), 0, UINT64_MAX);
        return &file_;
    }

    // The copy is removed when it is closed, and so when the process dies,
    // until it is whole.
    Expected<SystemFile*> createCopy() override {
        Leftover leftover = takeLeftover(folderOf(target_), kCopySuffix);
        if (leftover.file) {
            copyPath_ = leftover.path;
            copy_.reset(leftover.file.release());
        } else if (auto created = createOwnCopy(); !created) {
            return created.failure();
        }
        removedOnClose_ = removeOnClose(copy_.get(), true);
        makePrivate(copy_.get());
        return &copy_;
    }

    // From here the copy may be the only whole old file: it is kept.
    Expected<void> copyNamed() override {
        if (removedOnClose_ && !removeOnClose(copy_.get(), false)) return systemFailure();
        removedOnClose_ = false;
        return {};
    }

    void interruptionsHeld() override {
        watchConsoleEvents();
        EnterCriticalSection(&inPlaceWriting.section);
    }
    void interruptionsReleased() override { LeaveCriticalSection(&inPlaceWriting.section); }

    // Wine reports a removal done where the folder lets nothing be removed
    // and removes nothing: the copy is emptied first.
    void removeCopy() override {
        emptyAndRemoveOnClose(copy_);
        copy_.reset();
    }

    std::string copyShownPath() const override { return shownPath(copyPath_); }

private:
    // A new copy beside the target, locked and still named by its name (a
    // Linux save's clean-up may have taken it for abandoned before it was
    // locked).
    Expected<void> createOwnCopy() {
        const std::wstring folder = folderOf(target_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            copyPath_ = inFolder(folder, temporaryName(kCopySuffix));
            copy_.reset(CreateFileW(copyPath_.c_str(), kOwnFileAccess, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!copy_) {
                const DWORD code = GetLastError();
                if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
                return systemFailure(code);
            }
            if (lockAsOurs(copy_.get()) && stillNamed(copy_.get(), copyPath_)) return {};
            copy_.reset();
        }
        return systemFailure(ERROR_FILE_EXISTS);
    }

    std::wstring target_;
    HANDLE held_;
    WindowsFile file_;
    WindowsFile copy_;
    std::wstring copyPath_;
    bool removedOnClose_ = false;  // until the copy is whole
};

// Writes into a target that is not a disk file (NUL, CON, a pipe), with no
// temporary file and no rename.
Expected<void> writeStraight(const std::wstring& target, const ImageWriter& writeImage) {
    if (auto injected = injectedFailure(ReplaceStage::Open)) return *injected;
    WindowsFile file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return systemFailure();
    if (auto written = writeImageTo(file, writeImage); !written) return written;
    if (!file.reset()) return systemFailure();
    return {};
}

bool hasOtherHardLinks(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(file, &information) && information.nNumberOfLinks > 1;
}

// What an existing target is, learnt through a handle that is closed again
// before the target is written: a rename over a file fails while a handle
// to it is open. An existing disk file is written in place where it has
// other hard links, and under Wine.
enum class Kind { Missing, Replaced, InPlace, NotADiskFile };

Kind examine(std::wstring& target) {
    const UniqueHandle probe(CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!probe) return Kind::Missing;
    if (GetFileType(probe.get()) != FILE_TYPE_DISK) return Kind::NotADiskFile;
    target = longPathForm(finalPath(probe.get(), target));
    return hasOtherHardLinks(probe.get()) || (runsUnderWine() && !replacedUnderWine) ? Kind::InPlace : Kind::Replaced;
}

// The message for a name that Wine shows as missing but that cannot be
// created: a Unix symbolic link to a file that does not exist, which Wine
// can neither show nor follow, and a rename would replace.
constexpr const char* kDanglingLink = "it is a symbolic link to a file that does not exist";

// Whether the missing target's name is free: under Wine a file made there
// at once (and removed again when it is closed) shows it.
Expected<void> nameIsFree(const std::wstring& target) {
    if (!runsUnderWine()) return {};
    const UniqueHandle probe(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (probe) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Failure{kDanglingLink};
    return {};  // the save itself reports the cause
}

// Whether a save to a disk file of these attributes may go ahead: it is
// refused before anything is written for a folder or a read-only file.
Expected<void> writable(DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Failure{kIsDirectory};
    if (attributes & FILE_ATTRIBUTE_READONLY) return Failure{kReadOnly};
    return {};
}

// The target as the save goes on with it, or the reason it is refused.
Expected<void> examined(const char* path, std::wstring& target, Kind& kind) {
    target = widePath(path);
    if (target.empty()) return systemFailure(ERROR_PATH_NOT_FOUND);
    target = absolutePath(target);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    kind = examine(target);
    if (kind == Kind::NotADiskFile) return {};
    if (auto allowed = writable(attributes); !allowed) return allowed;
    if (kind == Kind::Missing) return nameIsFree(target);
    return {};
}

// The held file's handle where it is the target, or null. Such a target is
// written in place: the run's open handle and lock would keep a replacement
// from taking its name.
HANDLE heldTarget(const std::wstring& target, HeldFile* held) {
    if (held == nullptr || !*held) return nullptr;
    const UniqueHandle probe(CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::uint64_t volume = 0, index = 0;
    const BY_HANDLE_FILE_INFORMATION& locked = held->system().locked;
    const bool same = probe && identity(probe.get(), volume, index) && volume == locked.dwVolumeSerialNumber &&
                      index == ((std::uint64_t{locked.nFileIndexHigh} << 32) | locked.nFileIndexLow);
    return same ? held->system().handle.get() : nullptr;
}

Expected<void> save(const char* path, const ImageWriter& writeImage, HeldFile* heldFile) {
    std::wstring target;
    Kind kind = Kind::Missing;
    if (auto examination = examined(path, target, kind); !examination) return examination;
    const HANDLE held = kind == Kind::NotADiskFile ? nullptr : heldTarget(target, heldFile);
    if (held != nullptr) kind = Kind::InPlace;
    switch (kind) {
        case Kind::NotADiskFile: return writeStraight(target, writeImage);
        case Kind::InPlace: {
            WindowsInPlace inPlace(target, held);
            return writeInPlace(inPlace, writeImage);
        }
        case Kind::Missing:
        case Kind::Replaced: break;
    }
    Replacement replacement(target, kind == Kind::Replaced);
    if (auto opened = replacement.open(); !opened) return opened;
    if (auto written = replacement.write(writeImage); !written) return written;
    return replacement.commit();
}

// Whether the folder that a new file goes into is there.
Expected<void> folderThere(const std::wstring& target) {
    const DWORD attributes = GetFileAttributesW(longPathForm(folderOf(target)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return systemFailure();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Failure{kNotADirectory};
    return {};
}

}  // namespace

void replaceExistingFilesUnderWine(bool replaced) { replacedUnderWine = replaced; }

void endSavesForExit() {
    if (InterlockedExchange(&pendingArmed, 0)) DeleteFileW(pendingPath);
    // Kept once entered: the process is ending, and no in-place write may
    // start before it has.
    EnterCriticalSection(&inPlaceWriting.section);
}

Expected<void> saveFile(const char* path, const ImageWriter& writeImage) { return save(path, writeImage, nullptr); }

Expected<void> saveFile(const char* path, const ImageWriter& writeImage, HeldFile& held) {
    return save(path, writeImage, &held);
}

Expected<void> saveAllowed(const char* path) {
    std::wstring target;
    Kind kind = Kind::Missing;
    if (auto examination = examined(path, target, kind); !examination) return examination;
    if (kind == Kind::NotADiskFile) return {};
    return folderThere(target);
}

Expected<void> replaceNameKeepingMetadata(const char* path, const char* like, std::span<const std::uint8_t> bytes) {
    const std::wstring target = absolutePath(widePath(path));
    const std::wstring model = absolutePath(widePath(like));
    if (target.empty() || model.empty()) return systemFailure(ERROR_PATH_NOT_FOUND);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Failure{kIsDirectory};
    Replacement replacement(target, attributes != INVALID_FILE_ATTRIBUTES, model);
    if (auto opened = replacement.open(); !opened) return opened;
    if (auto written = replacement.write(bytesImage(bytes)); !written) return written;
    return replacement.commit(true);
}

}  // namespace vesmarel
