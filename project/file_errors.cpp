// The words of system errors: the causes that both platforms share read the
// same on both; any other reason is the system's own text, on one line.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "project/file_system.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vesmarel::file_system {

namespace {

// The fixed words for a code, or null when it has none: a Win32 error code on Windows, an errno
// value elsewhere.
const char* sharedWords(unsigned long code) {
#ifdef _WIN32
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        // A missing drive or network path reads the same as a missing file.
        case ERROR_BAD_NETPATH: return kNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD: return kPermissionDenied;
        // Windows maps nothing here to kIsDirectory; ERROR_DIRECTORY gives the not-a-directory
        // words.
        case ERROR_DIRECTORY: return kNotADirectory;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return kNoSpace;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
        // Sharing and lock conflicts, a mapped file and a failed replace all read as in use.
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
#else
    switch (code) {
        case ENOENT: return kNotFound;
        case EACCES:
        case EPERM: return kPermissionDenied;
        case EISDIR: return kIsDirectory;
        case ENOTDIR: return kNotADirectory;
        case ENOSPC:
        // A full quota reads the same as a full disk.
        case EDQUOT: return kNoSpace;
        case ETXTBSY:
        case EBUSY: return kInUse;
        case EROFS: return kReadOnlyFileSystem;
        case ENAMETOOLONG: return kNameTooLong;
        case EFBIG: return kTooLarge;
        case EIO: return kInputOutput;
        case ENOMEM: return kNotEnoughMemory;
        case ELOOP: return kTooManyLinks;
        default: return nullptr;
    }
#endif
}

std::string systemText(unsigned long code) {
#ifdef _WIN32
    char buffer[512];
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    // A code without a system message becomes "system error" and its number, e.g. "system error
    // 1234".
    if (n == 0) return "system error " + std::to_string(code);
    return std::string(buffer, n);
#else
    // On POSIX the text comes from strerror.
    return std::strerror(static_cast<int>(code));
#endif
}

// One line, without the closing full stop, starting in lower case as the
// shared words do.
std::string asReason(std::string text) {
    for (char& c : text) {
        // Line breaks and tabs become spaces, so text ending in a line break keeps to one line
        // before the trailing trim.
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    // Only the first letter is lowered, and only before a lower-case letter: "Invalid argument"
    // becomes "invalid argument", while "I/O error" keeps its capital.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

std::string systemReason(unsigned long code) {
    // Shared words win, so a known cause reads the same on both platforms; any other code gets the
    // trimmed system text.
    if (const char* words = sharedWords(code)) return words;
    return asReason(systemText(code));
}

}  // namespace vesmarel::file_system
