#include "lighting/light_room.h"

#include <cstddef>

#include "lighting/float_environment.h"
#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"

namespace vesmarel {

void lightRoom(Project& project, OutsideLight& outside, std::int32_t roomIndex, LightingOptions options) {
    const StandardFloatingPointMode mode;
    Room& room = project.rooms[static_cast<std::size_t>(roomIndex)];
    // The statics see the ambient colour and light that the propagation may
    // just have written.
    if (options.updateOutside) propagateOutsideLight(outside, room);
    if (options.lightStatics) lightStaticItems(room);
}

}  // namespace vesmarel
