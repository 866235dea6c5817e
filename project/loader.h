// Reading a project file into a LoadedProject.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "project/project_format.h"

namespace vesmarel {

class ArrivingBytes;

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

// Loads `path` into `out`. Returns 0, -1 when the file cannot be opened or
// read (or memory runs out holding it), -2 when it is not a well-formed
// project. Holds at most about 10 times the file's size, whatever its counts
// claim (see the loader's memory budget). On failure `out` is left as it was.
int loadProject(const char* path, LoadedProject& out, LoadReport* report = nullptr);

// The same from bytes already read, such as standard input or a file that
// the caller keeps; `name` is how messages name them ("'x.prj'", "standard
// input").
int loadProjectBytes(std::span<const std::uint8_t> bytes, std::string_view name, LoadedProject& out,
                     LoadReport* report = nullptr);

// Follows a decode room by room, so that each room can be used as soon as it
// is whole, while the rest is still decoded. Called on the decoding thread.
class DecodeWatcher {
public:
    // The rooms come next: `project` holds what precedes them, and its rooms
    // are sized; from now on they neither move nor change size.
    virtual void roomsSized(Project& project) = 0;
    // Room `index` is decoded whole.
    virtual void roomDecoded(std::size_t index) = 0;

protected:
    ~DecodeWatcher() = default;
};

// Decodes a whole file image. Returns 0 or -2; on -2 `report.error` says what
// is wrong and where (without a file name) and `out` is unspecified.
// `watcher` (if given) is told of the rooms as they are decoded. `arriving`
// (if given) says how many of `bytes` have arrived so far: the decoding waits
// for more when it needs them, and the result is that of the whole image.
int decodeProject(std::span<const std::uint8_t> bytes, LoadedProject& out, LoadReport& report,
                  DecodeWatcher* watcher = nullptr, ArrivingBytes* arriving = nullptr);

// Loads `path` as loadProject does, decoding straight into `out` and telling
// `watcher` of each room as soon as it is decoded. A regular file is decoded
// while another thread reads it; one whose length changes meanwhile fails
// like one that cannot be read, however far its decoding got. On failure
// `out` is unspecified: the rooms told of so far are whole, the rest may not
// be.
int loadProjectWatched(const char* path, LoadedProject& out, DecodeWatcher& watcher, LoadReport* report = nullptr);

}  // namespace vesmarel
