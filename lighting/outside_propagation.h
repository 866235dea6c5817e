// Outside-room light propagation: the first processed outside room with a
// uniform light gives its light and ambient colour to every later one.
#pragma once

#include <array>
#include <cstdint>

#include "project/format/project_format.h"

namespace vesmarel {

// The captured outside light, passed to the propagation of every room that
// is to share it: all zero until a source room is captured. Whoever holds it
// decides how long a captured source serves (the dialog: the whole process).
struct OutsideLight {
    std::int32_t captured = 0;  // 1 once a source room has been captured
    std::array<std::uint8_t, 4> ambient{};
    LightPart light;  // the source room's first uniform light, every field
};

// What the propagation did to a room.
enum class OutsideLightOutcome {
    LeftAlone,  // not an outside room, or one without a uniform light
    Captured,   // the room became the source
    Received,   // the room was given the captured light
};

// The object whose light an outside room shares: its first uniform light
// among the objects its count promises. Null for any other room, which the
// propagation leaves alone.
const RoomObject* sharedOutsideLight(const Room& room);

// For an outside room with a uniform light: captures it into `outside` when
// nothing is captured yet, otherwise gives the room the captured ambient
// colour and its first uniform light the captured colour, intensity, pitch
// and yaw. Any other room is left alone.
OutsideLightOutcome propagateOutsideLight(OutsideLight& outside, Room& room);

}  // namespace vesmarel
