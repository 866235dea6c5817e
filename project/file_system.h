// What the readers and savers of each platform share: the words of messages,
// the fault seam, temporary names and the sink that hands an image to a file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "project/file_io.h"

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

// A failure that the fault hook made: an input/output error.
bool injectedFault(ReplaceStage stage);

// A fresh name for a temporary file: kTemporaryPrefix, 8 hexadecimal digits
// and `suffix` (".tmp" or ".old").
std::string temporaryName(const char* suffix);

// "cannot open 'x': REASON" and the like.
std::string fileMessage(const char* verb, std::string_view name, const std::string& reason);
std::string tooLargeMessage(std::string_view name);

// Where an image goes: a function that writes a span whole, or returns false.
using WriteAll = std::function<bool(std::span<const std::uint8_t>)>;

// An image of `bytes` as they are, which must outlive it.
ImageWriter bytesImage(std::span<const std::uint8_t> bytes);

// Runs `writeImage` into windows of kWriteChunk bytes, each handed to `write`
// when full; after a failed write the rest of the image is dropped. Memory
// that runs out meanwhile ends it like a full disk, so that an in-place write
// puts the old bytes back.
enum class ImageEnd { Written, WriteFailed, GivenUp, OutOfMemory };
ImageEnd streamImage(const ImageWriter& writeImage, const WriteAll& write);
// The reason a save gives for an image that ended early with no write
// failing (the write's own failure gives the other reasons), or null.
const char* imageEndReason(ImageEnd end);

// The reason for the last failure of a read on the calling thread.
using FailureReason = std::string (*)();
std::string lastReadFailure();

// A read through the test hook, where one is set.
long long readThroughHook(const ReadSome& readSome, std::uint8_t* into, std::size_t size);

// Reads a whole input into `bytes`: a file of `knownLength` bytes (0 when
// unknown) into memory of that size, on to its end if it grew meanwhile;
// anything else as a stream of at most kStreamLimit bytes. Returns the
// message naming the input as `name` on failure, or an empty string.
std::string readInput(const ReadSome& readSome, std::size_t knownLength, std::string_view name, InputBytes& bytes,
                      FailureReason failureReason);

#ifdef _WIN32
// `path` (in the ANSI code page) for the wide file functions; a path too long
// for them as it stands is made absolute and given the \\?\ prefix.
std::wstring widePath(const char* path);
// The same for a wide path.
std::wstring longPathForm(std::wstring path);
#endif

}  // namespace vesmarel::file_system
