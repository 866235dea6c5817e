// Reading a project file into a LoadedProject.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "project/files/file_io.h"
#include "project/format/project_format.h"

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

class HeldFile;

// What a load keeps besides the records.
struct LoadKeeps {
    // The file, locked for writing from before the first byte is read, and
    // still held once the load returns, so that a save of the same file
    // (light -i) ends the transaction (see HeldFile).
    HeldFile* file = nullptr;
    // The bytes read, the file then read whole rather than in pieces.
    InputBytes* bytes = nullptr;
};

// Loads `path` into `out`. Returns 0, -1 when the file cannot be opened or
// read (or memory runs out holding it, or it changed while it was read),
// -2 when it is not a well-formed project. A regular file is read under a
// lock (HeldFile) in reused pieces, on this thread. Whatever its counts
// claim, the records it holds stay within a fixed multiple of the file's
// size plus an allowance (kMemoryPerFileByte and kMemorySlack in
// loader.cpp). On failure `out` is left as it was.
int loadProject(const char* path, LoadedProject& out, LoadReport* report = nullptr, const LoadKeeps& keeps = {});

// The same from bytes already read, such as standard input; `name` is how
// messages name them ("'x.prj'", "standard input").
int loadProjectBytes(std::span<const std::uint8_t> bytes, std::string_view name, LoadedProject& out,
                     LoadReport* report = nullptr);

// Decodes a whole file image. Returns 0 or -2; on -2 `report.error` says what
// is wrong and where (without a file name) and `out` is unspecified.
int decodeProject(std::span<const std::uint8_t> bytes, LoadedProject& out, LoadReport& report);

}  // namespace vesmarel
