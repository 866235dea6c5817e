// The words of system errors on Windows: GetLastError()'s codes for the
// causes that both platforms share, and FormatMessage's text for the others.
#include <windows.h>

#include "project/files/file_system.h"

namespace vesmarel::file_system {

// Maps a Windows error code to the words shared with POSIX, several codes to one cause so that a
// message reads the same on both platforms; null for any other code, and systemReason then falls
// back to systemText.
const char* sharedWords(unsigned long code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return kNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return kPermissionDenied;
        case ERROR_DIRECTORY: return kNotADirectory;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return kNoSpace;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
        case ERROR_UNABLE_TO_REMOVE_REPLACED: return kInUse;
        case ERROR_WRITE_PROTECT: return kReadOnlyFileSystem;
        case ERROR_FILENAME_EXCED_RANGE: return kNameTooLong;
        case ERROR_FILE_TOO_LARGE: return kTooLarge;
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_CRC: return kInputOutput;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return kNotEnoughMemory;
        case ERROR_CANT_RESOLVE_FILENAME: return kTooManyLinks;
        default: return nullptr;
    }
}

std::string systemText(unsigned long code) {
    char buffer[512];
    // Language 0 lets the system choose; IGNORE_INSERTS leaves placeholders such as %1 as they
    // stand, since no arguments are passed. n counts the characters stored, without the closing
    // null.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    // When the system has no text for the code, the number alone stands: code 12345 gives "system
    // error 12345".
    if (n == 0) return "system error " + std::to_string(code);
    // The text may end in a full stop and a line break, which systemReason removes through
    // asReason.
    return std::string(buffer, n);
}

// The code belongs to the calling thread and is overwritten by its next failing call, so
// lastReadFailure must read it straight after the failed read.
unsigned long lastSystemError() { return GetLastError(); }

}  // namespace vesmarel::file_system
