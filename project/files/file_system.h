// What the readers and savers of each platform share: the words of messages,
// the fault seam, temporary names and the sink that hands an image to a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "project/files/file_io.h"
#include "project/files/file_owner.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vesmarel {

// A held file's platform handle, and the file as it was once locked: what
// the in-place write goes through, and what shows that it changed.
struct HeldFile::System {
#ifdef _WIN32
    UniqueHandle handle;
    BY_HANDLE_FILE_INFORMATION locked{};
#else
    UniqueFd fd;
    struct stat locked {};
#endif
};

}  // namespace vesmarel

namespace vesmarel::file_system {

// The words for causes that both platforms share, so that one cause reads
// the same everywhere.
inline constexpr const char* kNotFound = "no such file or folder";
inline constexpr const char* kPermissionDenied = "permission denied";
inline constexpr const char* kIsDirectory = "is a directory";
inline constexpr const char* kNotADirectory = "a folder on the path is a file";
inline constexpr const char* kNoSpace = "no space left on the device";
inline constexpr const char* kInUse = "the file is in use by another program";
inline constexpr const char* kReadOnly = "the file is read-only";
inline constexpr const char* kReadOnlyFileSystem = "the file system is read-only";
inline constexpr const char* kNameTooLong = "the name is too long";
inline constexpr const char* kTooLarge = "the file is too large";
inline constexpr const char* kInputOutput = "input/output error";
inline constexpr const char* kNotEnoughMemory = "not enough memory";
inline constexpr const char* kTooManyLinks = "too many levels of symbolic links";

// The reason for a system error code (errno, or GetLastError() on Windows),
// in the words above where it is one of those causes, on one line.
std::string systemReason(unsigned long code);

// Each platform's part of systemReason (file_errors_*.cpp): the words above
// for a code that is one of those causes, or null; the system's own text.
const char* sharedWords(unsigned long code);
std::string systemText(unsigned long code);

// The code of the last failed system call on the calling thread (errno, or
// GetLastError() on Windows).
unsigned long lastSystemError();

// The failure of a system call: its reason in the words of the error code.
Failure systemFailure(unsigned long code = lastSystemError());

// Whether the fault hook fails the stage.
bool injectedFault(ReplaceStage stage);
// The failure that the fault hook makes of the stage, an input/output error,
// or nothing when it lets the stage go ahead.
std::optional<Failure> injectedFailure(ReplaceStage stage);

// An open file of the platform (a descriptor, a handle), with the calls
// that the shared parts of saving make on it. A call that fails leaves its
// code in lastSystemError().
class SystemFile {
public:
    virtual ~SystemFile() = default;
    // The bytes read, 0 at the end, -1 on failure.
    virtual long long readSome(std::uint8_t* into, std::size_t size) = 0;
    // The bytes written (0 when none could be), -1 on failure.
    virtual long long writeSome(const std::uint8_t* from, std::size_t size) = 0;
    virtual bool rewind() = 0;
    // Cuts the file (or makes it longer) to `length` bytes.
    virtual bool truncate(std::uint64_t length) = 0;
    // Sends what was written to the disk.
    virtual bool flush() = 0;
};

// Writes `bytes` whole at the file's position, each call through the fault
// hook's Write stage; `raw` skips the hook.
Expected<void> writeAll(SystemFile& file, std::span<const std::uint8_t> bytes);
Expected<void> writeRaw(SystemFile& file, std::span<const std::uint8_t> bytes);

// Flushes the file, through the hook's Flush and Sync stages.
Expected<void> flush(SystemFile& file);

// Copies `from` whole over the start of `to`, which is cut to its length and flushed.
Expected<void> copyContents(SystemFile& from, SystemFile& to);

// Writes the image at the file's position; `written` counts its bytes.
Expected<void> writeImageTo(SystemFile& file, const ImageWriter& writeImage, std::uint64_t* written = nullptr);

// Where an image goes: a function that writes a span whole.
using WriteAll = std::function<Expected<void>(std::span<const std::uint8_t>)>;

// What an in-place write needs of its platform: the target and a copy of it
// beside it.
class InPlaceTarget {
public:
    virtual ~InPlaceTarget() = default;
    // Opens the target for reading and writing and waits until no other save
    // holds it (flock, LockFileEx); it is held until the write has ended.
    // Where the run already holds the target for writing (light -i), the
    // write goes through that lock instead.
    virtual Expected<SystemFile*> openHeld() = 0;
    // Creates the copy, a new file beside the target named temporaryName(kCopySuffix),
    // which an interruption removes until interruptionsHeld().
    virtual Expected<SystemFile*> createCopy() = 0;
    // Makes the copy's name durable once its bytes are (a flush of the folder).
    virtual Expected<void> copyNamed() = 0;
    // From here to interruptionsReleased() the copy may be the only whole old
    // file: an interruption waits, and no longer removes the copy.
    virtual void interruptionsHeld() = 0;
    virtual void interruptionsReleased() = 0;
    // Closes and removes the copy, which is no longer needed; where the
    // folder lets nothing be removed (an append-only folder), it is emptied
    // instead, so that no second whole project is left beside the target,
    // and the next in-place write there takes it as its own copy.
    virtual void removeCopy() = 0;
    // The copy's path as messages show it.
    virtual std::string copyShownPath() const = 0;
};

// Overwrites the target in place: first a flushed whole copy of the old file
// beside it, then the new bytes, the file cut to their length and flushed,
// then the copy is removed (emptied, where it cannot be removed). A failure
// part-way puts the old bytes back from the copy; if even that fails, the
// reason names the copy, which holds the old file whole.
Expected<void> writeInPlace(InPlaceTarget& target, const ImageWriter& writeImage);

// A fresh name for a temporary file: kTemporaryPrefix, kTemporaryDigits
// hexadecimal digits and `suffix` (kTemporarySuffix or kCopySuffix).
std::string temporaryName(std::string_view suffix);

// The suffix of a name that temporaryName() gives (kTemporarySuffix or
// kCopySuffix), or empty for any other name.
std::string_view temporarySuffixOf(std::string_view name);

// "cannot open 'x': REASON" and the like.
std::string fileMessage(const char* verb, std::string_view name, const std::string& reason);
std::string tooLargeMessage(std::string_view name);

// An image of `bytes` as they are, which must outlive it.
ImageWriter bytesImage(std::span<const std::uint8_t> bytes);

// Runs `writeImage` into windows of kWriteChunk bytes, each handed to `write`
// when full; after a failed write the rest of the image is dropped, and that
// write's failure is the result. Memory that runs out meanwhile ends it like
// a full disk ("not enough memory"), so that an in-place write puts the old
// bytes back.
Expected<void> streamImage(const ImageWriter& writeImage, const WriteAll& write);

// The reason for the last failure of a read on the calling thread.
std::string lastReadFailure();

// The most memory this process may take (file_read_*.cpp): the computer's
// memory, or less where a limit is set (RLIMIT_AS, RLIMIT_DATA; the address
// space of a 32-bit process).
std::uint64_t memoryLimit();

// "not enough memory for a file of 64 GiB": the reason an input of `length`
// bytes is refused before memory for it is taken.
std::string notEnoughMemoryFor(std::uint64_t length);

// A read through the test hook, where one is set.
long long readThroughHook(const ReadSome& readSome, std::uint8_t* into, std::size_t size);

// Reads a whole input: a file of `knownLength` bytes (0 when unknown) into
// memory of that size, on to its end if it grew meanwhile, refused before
// that memory is taken when it is more than memoryLimit(); anything else as
// a stream of at most kStreamLimit bytes. A failure's message names the
// input as `name`.
Expected<InputBytes> readInput(const ReadSome& readSome, std::uint64_t knownLength, std::string_view name);

#ifdef _WIN32
// `path` (in the ANSI code page) for the wide file functions; a path too long
// for them as it stands is made absolute and given the \\?\ prefix.
std::wstring widePath(const char* path);
// The same for a wide path.
std::wstring longPathForm(std::wstring path);
// GetFullPathNameW's absolute form of `path`, or nullopt where it fails.
std::optional<std::wstring> fullPathName(const std::wstring& path);
#endif

}  // namespace vesmarel::file_system
