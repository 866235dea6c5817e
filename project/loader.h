// Reading a project file into a LoadedProject.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "project/project_format.h"

namespace vesmarel {

inline constexpr int kLoadCannotOpen = -1;
inline constexpr int kLoadMalformed = -2;

// What a load found besides the records.
struct LoadReport {
    // On failure: the file, what is wrong and where, e.g. "file ends at byte
    // 31604 inside room 3, static 2 of 5".
    std::string error;
    // Bytes that followed the trailer; they are not kept.
    std::uint64_t bytesAfterTrailer = 0;
};

// Follows a decode room by room, so that each room can be used as soon as it
// is whole, while the rest is still decoded. Called on the decoding thread.
class DecodeWatcher {
public:
    // Room `index` is decoded whole. The project's rooms are sized before the
    // first is decoded, and from then on neither move nor change size, so a
    // room may be used while the rest are decoded.
    virtual void roomDecoded(std::size_t index) = 0;

protected:
    ~DecodeWatcher() = default;
};

// Loads `path` into `out`. Returns 0, -1 when the file cannot be opened or
// read (or memory runs out holding it), -2 when it is not a well-formed
// project. Whatever its counts claim, the records it holds stay within a
// fixed multiple of the file's size plus an allowance (kMemoryPerFileByte and
// kMemorySlack in loader.cpp). On failure `out` is left as it was,
// unless a `watcher` is told of each room as it is decoded: the file is then
// decoded straight into `out`, which a failure leaves unspecified.
int loadProject(const char* path, LoadedProject& out, LoadReport* report = nullptr, DecodeWatcher* watcher = nullptr);

// The same from bytes already read, such as standard input or a file that
// the caller keeps; `name` is how messages name them ("'x.prj'", "standard
// input"). With a `watcher`, told of each room as soon as it is decoded, the
// bytes are decoded straight into `out`, which a failure then leaves
// unspecified: the rooms told of are whole, the rest may not be.
int loadProjectBytes(std::span<const std::uint8_t> bytes, std::string_view name, LoadedProject& out,
                     LoadReport* report = nullptr, DecodeWatcher* watcher = nullptr);

// Decodes a whole file image. Returns 0 or -2; on -2 `report.error` says what
// is wrong and where (without a file name) and `out` is unspecified.
int decodeProject(std::span<const std::uint8_t> bytes, LoadedProject& out, LoadReport& report);

}  // namespace vesmarel
