// The lighting operation over one room.
#pragma once

#include <cstdint>

#include "lighting/outside_propagation.h"
#include "project/format/project_format.h"

namespace vesmarel {

// What lighting does to each room it is given: the dialog's two options.
struct LightingOptions {
    bool lightStatics;   // recolour the room's statics
    bool updateOutside;  // first propagate outside light through the room
};

// Propagates outside light through `outside` (with updateOutside), then
// recolours the room's statics (with lightStatics).
// 0 <= roomIndex < project.roomCount.
void lightRoom(Project& project, OutsideLight& outside, std::int32_t roomIndex, LightingOptions options);

}  // namespace vesmarel
