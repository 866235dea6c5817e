// Writing a project and its two fixed blocks back to a project file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "project/byte_writer.h"
#include "project/project_format.h"

namespace vesmarel {

// Called before room `index` is encoded, and once more with the number of
// rooms before what follows them: waits until that may be encoded, or
// returns false to give up the image, as when the work it waits for was
// stopped. An empty gate lets everything through at once.
using RoomGate = std::function<bool(std::size_t index)>;

// Writes `project` with the given blocks to `path`, replacing the file
// atomically, each room once `gate` lets it through, so that a room may be
// written while later ones are still changing. Returns 0, or -1 when nothing
// was saved (also when the gate gave up): the target is then exactly as it
// was and `error` (if given) names the file and the reason.
int saveProject(const char* path, const Project& project, const BulkTable& bulk, const Trailer& trailerBytes,
                std::string* error = nullptr, const RoomGate& gate = {});

// Whether saveProject to `path` may go ahead: false, with the message that
// saveProject would give in `error`, when it would be refused before
// anything is written (a read-only file, a folder).
bool checkSaveAllowed(const char* path, std::string* error);

// The file image of `project` with the given blocks, in a vector of exactly
// its size.
std::vector<std::uint8_t> encodeProject(const Project& project, const BulkTable& bulk, const Trailer& trailerBytes);

// The same image into `sink`, ending with the sink's finish(), each room
// once `gate` lets it through. Returns false when the gate gave up: the
// image then ends where it was given up, without the sink's finish().
bool encodeProject(const Project& project, const BulkTable& bulk, const Trailer& trailerBytes, ByteSink& sink,
                   const RoomGate& gate = {});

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
