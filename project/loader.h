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

// Decodes a whole file image. Returns 0 or -2; on -2 `report.error` says what
// is wrong and where (without a file name) and `out` is unspecified.
int decodeProject(std::span<const std::uint8_t> bytes, LoadedProject& out, LoadReport& report);

}  // namespace vesmarel
