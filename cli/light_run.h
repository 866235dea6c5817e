// One OK of the dialog: lightRoom over the chosen rooms, with a tally.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "project/project_format.h"

namespace vesmarel::cli {

struct LightTally {
    std::uint32_t roomsLit = 0;                 // lightRoom calls
    std::uint64_t staticsRecoloured = 0;        // statics whose colour was recomputed
    std::uint64_t staticsChanged = 0;           // of those, statics whose colour differs afterwards
    std::uint32_t outsideRoomsUpdated = 0;      // rooms that received the outside light
    std::optional<std::int32_t> outsideSource;  // the room it was taken from
};

// Calls lightRoom for each of `rooms` (ascending, each within the project) in
// order with the two flags. The tally assumes that no earlier lightRoom call
// in this process captured outside light, as in a fresh vesmarel-cli run.
LightTally lightRooms(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside);

}  // namespace vesmarel::cli
