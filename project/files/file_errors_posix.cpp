// The words of system errors on POSIX systems: errno's codes for the causes
// that both platforms share, and strerror's text for the others.
#include <cerrno>
#include <cstring>

#include "project/files/file_system.h"

namespace vesmarel::file_system {

const char* sharedWords(unsigned long code) {
    switch (code) {
        case ENOENT: return kNotFound;
        case EACCES:
        case EPERM: return kPermissionDenied;
        case EISDIR: return kIsDirectory;
        case ENOTDIR: return kNotADirectory;
        case ENOSPC:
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
}

std::string systemText(unsigned long code) { return std::strerror(static_cast<int>(code)); }

unsigned long lastSystemError() { return static_cast<unsigned long>(errno); }

}  // namespace vesmarel::file_system
