// The lighting operation over one room.
#pragma once

#include <cstdint>

#include "lighting/outside_propagation.h"
#include "project/project_format.h"

namespace vesmarel {

// Propagates outside light through `outside` (when updateOutside is
// non-zero), then recolours the room's statics (when lightStatics is
// non-zero). 0 <= roomIndex < project.roomCount.
void lightRoom(Project& project, OutsideLight& outside, std::int32_t roomIndex, std::int32_t lightStatics,
               std::int32_t updateOutside);

}  // namespace vesmarel
