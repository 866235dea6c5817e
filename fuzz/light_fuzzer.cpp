// Decodes arbitrary bytes as a project file and, when that succeeds, lights
// every room with both options on, as the program does on OK. The lit project
// must encode to an image of the same size that decodes again and encodes
// back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lighting/light_room.h"
#include "lighting/outside_propagation.h"
#include "project/format/loader.h"
#include "project/format/saver.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesmarel;
    Expected<LoadedProject> decoded = decodeProject(std::span<const std::uint8_t>(data, size));
    if (!decoded) return 0;
    LoadedProject& loaded = *decoded;
    Project& project = loaded.project;
    OutsideLight outside;  // each input is a run of its own: no outside light captured yet
    for (std::int32_t room = 0; room < project.roomCount; ++room)
        lightRoom(project, outside, room, {.lightStatics = true, .updateOutside = true});

    const auto lit = encodeProject(project, *loaded.bulkTable, *loaded.trailer);
    require(lit.size() == size - loaded.bytesAfterTrailer);
    const Expected<LoadedProject> again = decodeProject(lit);
    require(again && again->bytesAfterTrailer == 0);
    require(encodeProject(again->project, *again->bulkTable, *again->trailer) == lit);
    return 0;
}
