// Reading a project file into a LoadedProject.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "project/files/expected.h"
#include "project/files/file_io.h"
#include "project/format/project_format.h"

namespace vesmarel {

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

// Loads `path`. A failure is FailureKind::CannotOpen when the file cannot
// be opened or read (or memory runs out holding it, or it changed while it
// was read), FailureKind::Malformed when it is not a well-formed project;
// its message names the file and says what is wrong and where, e.g. "'x.prj'
// is not a valid project: file ends at byte 31604 inside room 3, static 2 of
// 5". A regular file is read under a lock (HeldFile) in reused pieces, on
// this thread. Whatever its counts claim, the records it holds stay within a
// fixed multiple of the file's size plus an allowance (kMemoryPerFileByte
// and kMemorySlack in loader.cpp).
Expected<LoadedProject> loadProjectFile(const char* path, const LoadKeeps& keeps = {});

// The same from bytes already read, such as standard input; `name` is how
// messages name them ("'x.prj'", "standard input").
Expected<LoadedProject> loadProjectBytes(std::span<const std::uint8_t> bytes, std::string_view name);

// Decodes a whole file image. A failure is FailureKind::Malformed and says
// what is wrong and where, without a file name.
Expected<LoadedProject> decodeProject(std::span<const std::uint8_t> bytes);

// The dialog's form of loadProjectFile, as its code is written: 0, or the
// code of the failure's kind, with its message in `report` (if given). On
// failure `out` is left as it was.
inline constexpr int kLoadCannotOpen = -1;  // FailureKind::CannotOpen
inline constexpr int kLoadMalformed = -2;   // FailureKind::Malformed
struct LoadReport {
    std::string error;
};
int loadProject(const char* path, LoadedProject& out, LoadReport* report = nullptr);

}  // namespace vesmarel
