// Outside-room light propagation: the first processed outside room with a
// uniform light gives its light and ambient colour to every later one.
#pragma once

#include <array>
#include <cstdint>

#include "project/project_format.h"

namespace vesmarel {

// The captured outside light. One per process, all zero at start; the
// program never resets it, so a source captured on one OK serves every later
// OK of the run.
struct OutsideLightTemplate {
    std::int32_t captured = 0;  // 1 once a source room has been captured
    std::array<std::uint8_t, 4> ambient{};
    LightPart light;  // the source room's first uniform light, every field
};

extern OutsideLightTemplate outsideLightTemplate;

// For an outside room with a uniform light: captures it into the template
// when nothing is captured yet, otherwise gives the room the template's
// ambient colour and its first uniform light the template's colour,
// intensity, pitch and yaw. Any other room is left alone.
void propagateOutsideLight(Room& room);

}  // namespace vesmarel
