// Writing a project and its two fixed blocks back to a project file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "project/files/expected.h"
#include "project/format/byte_writer.h"
#include "project/format/project_format.h"

namespace vesmarel {

class HeldFile;

// Writes `project` with the given blocks to `path` through saveFile: a new
// file takes its place, or it is written in place behind a copy of the old
// one. `held` (if given) is the file that this run loaded from `path` and
// still holds for writing (light -i): the save goes through its lock. On
// failure nothing was saved: the target is exactly as it was, and the
// message names the file and the reason ("cannot save 'x.prj': the file is
// read-only").
Expected<void> saveProjectFile(const char* path, const Project& project, const BulkTable& bulk,
                               const Trailer& trailerBytes, HeldFile* held = nullptr);

// The dialog's form of saveProjectFile: 0, or -1 with the failure's message
// in `error` (if given).
int saveProject(const char* path, const Project& project, const BulkTable& bulk, const Trailer& trailerBytes,
                std::string* error = nullptr);

// Whether saveProjectFile to `path` may go ahead: the failure that it would
// give when it would be refused before anything is written (a read-only
// file, a folder).
Expected<void> checkSaveAllowed(const char* path);

// The file image of `project` with the given blocks, in a vector of exactly
// its size.
std::vector<std::uint8_t> encodeProject(const Project& project, const BulkTable& bulk, const Trailer& trailerBytes);

// The same image into `sink`, ending with the sink's finish().
void encodeProject(const Project& project, const BulkTable& bulk, const Trailer& trailerBytes, ByteSink& sink);

// The file image of a loaded project.
inline std::vector<std::uint8_t> encodeProject(const LoadedProject& loaded) {
    return encodeProject(loaded.project, *loaded.bulkTable, *loaded.trailer);
}

// The size of that image, worked out from the counts and codes alone.
std::size_t encodedSize(const Project& project);

// The bytes of one project slot as the file stores it: an unused slot is
// its mark alone.
std::vector<std::uint8_t> encodeSlot(const ProjectSlot& slot);

}  // namespace vesmarel
