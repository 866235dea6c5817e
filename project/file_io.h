// Whole-file reading and atomic whole-file replacement.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "project/byte_writer.h"

namespace vesmarel {

// Reads the whole file. On failure returns false and sets `error` to the
// system's reason ("No such file or directory").
bool readFileBytes(const char* path, std::vector<std::uint8_t>& bytes, std::string& error);

// The bytes of a whole file, held while the object lives. Where the system
// allows it the file is mapped into memory rather than copied: loading then
// costs neither a buffer of the file's size nor the copy into it. A mapped
// file that another program cuts short while it is being decoded stops the
// process (SIGBUS), as with any program that maps files.
class FileContents {
public:
    FileContents() = default;
    ~FileContents() { close(); }
    FileContents(const FileContents&) = delete;
    FileContents& operator=(const FileContents&) = delete;

    // On failure returns false and sets `error` to the system's reason.
    bool open(const char* path, std::string& error);
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // Lets go of the bytes.
    void close();

private:
    std::span<const std::uint8_t> bytes_;
    void* mapping_ = nullptr;
    std::vector<std::uint8_t> copy_;
};

// Replaces `path` with `bytes` so that it is never seen half-written: writes a
// temporary file in the same folder, flushes it to disk, then renames it over
// the target. On failure returns false, leaves the target as it was, removes
// the temporary file and sets `error` to the reason.
bool replaceFileAtomically(const char* path, std::span<const std::uint8_t> bytes, std::string& error);

// The same with an image that `writeImage` produces into the sink it is given,
// ending with the sink's finish(). The image goes to the temporary file in
// pieces as it is produced, so it is never held whole in memory. Once a write
// has failed the sink drops what follows.
bool replaceFileAtomically(const char* path, const std::function<void(ByteSink&)>& writeImage, std::string& error);

// The stages of a replacement. Tests make one of them fail through the hook.
enum class ReplaceStage { Open, Write, Flush, Sync, Close, Rename };
// Called before each stage (before each chunk for Write); returning true makes
// that stage fail as if the system had refused it. Null in normal runs.
using ReplaceFaultHook = bool (*)(ReplaceStage stage);
void setReplaceFaultHook(ReplaceFaultHook hook);

// Bytes written to the temporary file at a time.
inline constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

}  // namespace vesmarel
