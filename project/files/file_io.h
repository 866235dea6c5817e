// Reading whole inputs and saving whole files safely, on Linux and Windows.
//
// Reading: a regular file is read with ordinary reads into memory sized from
// its length; anything else (a pipe, a FIFO, a device, standard input) is read
// as a stream of at most kStreamLimit bytes.
//
// Saving: a regular target is replaced atomically by a complete, flushed
// temporary file that keeps the target's mode, owner, group and extended
// attributes (on Windows its attributes and security); symbolic links are
// followed to the file they name. Where the replacement could not keep those,
// or the file has other hard links, it is overwritten in place after a
// flushed copy of the old file has been put beside it. A target that is not a
// regular file (a device, a FIFO) is written straight into. Read-only targets
// are refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/files/byte_streams.h"
#include "project/files/expected.h"

namespace vesmarel {

// How messages name a file: in single quotes, control characters escaped
// (\n, \t, \xNN), so that a message stays on one line.
std::string quotedName(std::string_view path);
// How messages name standard input and standard output.
inline constexpr const char* kStandardInputName = "standard input";
inline constexpr const char* kStandardOutputName = "standard output";

// The most bytes read from an input that is not a regular file.
inline constexpr std::size_t kStreamLimitMiB = 256;
inline constexpr std::size_t kStreamLimit = kStreamLimitMiB << 20;

// The bytes of a whole input.
using InputBytes = std::vector<std::uint8_t>;

// Reads the whole file. A failure's message is whole: "cannot open 'x': is a
// directory", "cannot read 'x': ...", "cannot load 'x': larger than the
// limit of 256 MiB".
Expected<InputBytes> readFileBytes(const char* path);

// The same for standard input, read as a stream in binary mode.
Expected<InputBytes> readStandardInput();

// Reads up to `size` bytes: the number read, 0 at the end, -1 on failure.
using ReadSome = std::function<long long(std::uint8_t*, std::size_t)>;

// A regular file read piece by piece, in order, as its decoding needs it:
// a few hundred KiB of it are in memory at a time (more when one field is
// larger), so that loading a large file takes no memory of its size. A file
// that ends before the length it had when it was opened fails to be read.
class FilePieces final : public ByteSource {
public:
    // `read` reads on from where the previous read ended; `size` is the
    // file's length; `name` names it in messages ("'x.prj'").
    FilePieces(ReadSome read, std::size_t size, std::string name);

    std::size_t size() const override { return size_; }
    std::span<const std::uint8_t> bytesFrom(std::size_t offset, std::size_t count) override;

    // Once bytesFrom() came back empty: "cannot read 'x': REASON".
    const std::string& error() const { return error_; }

private:
    ReadSome read_;
    std::size_t size_;
    std::string name_;
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferStart_ = 0;  // the offset of buffer_[0] in the file
    std::size_t filled_ = 0;       // bytes of buffer_ read
    std::string error_;
};

// How a run holds a project file it reads: Reading shares the file with
// other readers; Writing (light -i) keeps every other reader and writer of
// the project out until the new file is in place.
enum class FileHold { Reading, Writing };

// A regular file opened and locked for one run: on Linux `flock` and a POSIX
// record lock (shared to read, exclusive to write), on Windows LockFileEx,
// which Wine makes a POSIX record lock. Taken before the first byte is read
// and held until it is destroyed, so that a save of the same file by another
// run (the in-place write, which takes the same locks) neither mixes with the
// read nor is lost: a Writing run waits for the other, and reads what it
// wrote. The lock is taken again when the name no longer names the file
// locked (a save renamed a new file over it meanwhile).
class HeldFile {
public:
    HeldFile();
    struct System;  // the platform's handle and what was seen of the file
    explicit HeldFile(std::unique_ptr<System> system);
    ~HeldFile();
    HeldFile(HeldFile&&) noexcept;
    HeldFile& operator=(HeldFile&&) noexcept;

    explicit operator bool() const;
    // The file's length when it was locked.
    std::size_t size() const;
    // Reads on from where the previous read ended.
    long long readSome(std::uint8_t* into, std::size_t size);
    // Whether the file's length and modification time are still those it had
    // when it was locked: a program that takes no lock changed it otherwise.
    bool unchanged() const;

    System& system() const { return *system_; }

private:
    std::unique_ptr<System> system_;
};

// The reason a load gives for a file that changed while it was read.
inline constexpr const char* kChangedWhileRead = "it changed while it was read";

// Opens `path` for loading: a regular file comes back locked as `held`;
// anything else (a FIFO, a device) is read whole into `bytes`, as
// readFileBytes does. A failure's message is whole.
Expected<void> openInput(const char* path, FileHold hold, HeldFile& held, InputBytes& bytes);

// Produces a file image into the sink it is given, ending with finish().
using ImageWriter = std::function<void(ByteSink&)>;

// Saves `bytes` to `path` as described above. A failure's message is the
// reason ("the file is read-only", "permission denied"); the target is then
// as it was and nothing was left beside it, except where the reason names
// the copy that holds the old file whole.
Expected<void> saveFile(const char* path, std::span<const std::uint8_t> bytes);

// The same with an image that `writeImage` produces piece by piece, so that
// it is never held whole in memory. Once a write has failed the sink drops
// what follows.
Expected<void> saveFile(const char* path, const ImageWriter& writeImage);

// The same for the file that `held` holds for writing (light -i): a file
// written in place is written through that lock, not one of its own, which
// would wait for it; one replaced is renamed over while the lock is held.
Expected<void> saveFile(const char* path, const ImageWriter& writeImage, HeldFile& held);

// Whether a save to `path` may go ahead: the reason that saveFile would give
// ("the file is read-only", "is a directory") when it would be refused
// before anything is written.
Expected<void> saveAllowed(const char* path);

// Puts a new file holding `bytes` under the name `path` itself, as
// saveFile puts a file in place: whatever has that name (a
// symbolic or hard link included) gives way to it and is never written
// through. The new file has the mode, ACL and extended attributes of the
// file that `like` names, and its owner and group where the caller may give
// them. A failure's message is the reason. (On Windows, for now, this is
// saveFile(path, bytes).)
Expected<void> replaceNameKeepingMetadata(const char* path, const char* like, std::span<const std::uint8_t> bytes);

// What tells one file from every other, whatever the path to it: the device
// and inode (on Windows the volume's serial number and the file's ID), links
// followed. A file not there yet is told by its folder's and its own name.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::string name;  // empty for a file that is there

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file that `path` names, or of the file it would make;
// none when neither it nor its folder can be looked at.
std::optional<FileIdentity> fileIdentity(const char* path);

// The identity of the name that `path` leads to, whatever file has it: its
// folder's and its own name, links followed unless `followLinks` is false
// (the name that a backup replaces, a link there included).
std::optional<FileIdentity> nameIdentity(const char* path, bool followLinks);

// The identity of standard output when that is a file; none for anything
// else (a terminal, a pipe, a device).
std::optional<FileIdentity> standardOutputIdentity();

// Whether standard output or standard error is a terminal (a console on
// Windows).
enum class StandardStream { Output, Error };
bool isTerminal(StandardStream stream);

// The stages of a save. Tests make one of them fail through the hook: Open
// creates the temporary file (or opens the target to be written in place or
// straight into), Write is each chunk, Flush and Sync end the writing, Close
// and Rename put the finished file in place, Restore puts the old bytes back
// after an in-place write failed, and Copy copies the old bytes beside an
// in-place target. Refusing Unnamed (Linux) makes the save use a named
// temporary file, as on a file system without unnamed ones.
enum class ReplaceStage { Open, Write, Flush, Sync, Close, Rename, Restore, Unnamed, Copy };
// Called before each stage (before each chunk for Write); returning true makes
// that stage fail as if the system had refused it. Null in normal runs.
using ReplaceFaultHook = bool (*)(ReplaceStage stage);
void setReplaceFaultHook(ReplaceFaultHook hook);

// Stands in for each read of an input: `read` is the real one, and what the
// hook returns is taken as its result. Tests make the bytes of a file arrive
// in small pieces, or its length change while it is read. Null in normal runs.
using ReadHook = long long (*)(const ReadSome& read, std::uint8_t* into, std::size_t size);
void setReadHook(ReadHook hook);

#ifdef _WIN32
// Under Wine an existing target is written in place, since a new file there
// cannot be given the Unix mode of the one it replaces. Tests turn this on
// to have it replaced with ReplaceFileW, as every save over an existing file
// is on Windows itself.
void replaceExistingFilesUnderWine(bool replaced);

// Readies the process to end at once, as a console event handler does:
// removes the temporary file of a save under way, and waits for an in-place
// write to end, after which none starts. Console events come on threads of
// their own while the rest of the process goes on.
void endSavesForExit();
#endif

// Bytes written to a file at a time.
inline constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

// Temporary files are named kTemporaryPrefix, kTemporaryDigits lower-case
// hexadecimal digits and kTemporarySuffix (kCopySuffix for the copy kept
// during an in-place write), whatever the target's name.
inline constexpr std::string_view kTemporaryPrefix = ".vesmarel-";
inline constexpr std::size_t kTemporaryDigits = 8;
inline constexpr std::string_view kTemporarySuffix = ".tmp";
inline constexpr std::string_view kCopySuffix = ".old";
inline constexpr std::size_t kTemporaryNameLength =
    kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size();
static_assert(kCopySuffix.size() == kTemporarySuffix.size(), "a copy's name is as long as a temporary file's");

}  // namespace vesmarel
