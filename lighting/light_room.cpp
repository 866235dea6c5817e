#include "lighting/light_room.h"

#include <cstddef>

#include "lighting/float_environment.h"
#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"

namespace vesmarel {

void lightRoom(Project& project, OutsideLight& outside, std::int32_t roomIndex, std::int32_t lightStatics,
               std::int32_t updateOutside) {
    const StandardFloatingPointMode mode;
    Room& room = project.rooms[static_cast<std::size_t>(roomIndex)];
    // The statics see the ambient colour and light that the propagation may
    // just have written.
    if (updateOutside != 0) propagateOutsideLight(outside, room);
    if (lightStatics != 0) lightStaticItems(room);
}

}  // namespace vesmarel
