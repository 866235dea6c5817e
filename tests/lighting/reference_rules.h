// The lighting's per-static rules, written out one static and one light at a
// time: the reference that every kernel of lighting/ is tested against. The
// programs never call them; the kernels perform the same operations in the
// same order on several statics at once.
#pragma once

#include <array>
#include <cstdint>

#include "project/format/project_format.h"

namespace vesmarel::testing {

// Where the light is as seen from the static, in static units.
struct LightOffset {
    float dx;    // exact
    float dz;    // exact
    float dy;    // rounded
    float dist;  // rounded
};
LightOffset lightOffset(const RoomStatic& item, const LightPart& light);

// How much of a light reaches a static.
struct LightFactor {
    enum class Kind { None, Full, Scaled };
    Kind kind = Kind::None;
    double scale = 0;  // for Scaled only

    static LightFactor none() { return {}; }
    static LightFactor full() { return {Kind::Full, 1}; }
    static LightFactor scaled(double f) { return {Kind::Scaled, f}; }
};

// The factor of any object type; None for every type that is not a light.
LightFactor lightFactor(std::int16_t type, const LightPart& light, const RoomStatic& item);

// A cone light's direction from the static, in degrees: each in [0, 360) or NaN.
struct ConeDirection {
    float h;  // horizontal
    float v;  // vertical
};
ConeDirection coneDirection(const LightOffset& offset);

// radians -> degrees as single, turned into [0, 360) when negative. NaN stays NaN.
float angleInDegrees(double radians);

// The attenuation of a static that is inside the outer cone and range but
// not the inner ones.
struct ConeFalloff {
    float aR;         // by distance
    std::int32_t tH;  // whole degrees off the axis, horizontally
    float aH;
    std::int32_t tV;  // and vertically
    float aV;
    double f;  // the product of the factors below 1
};
ConeFalloff coneFalloff(const LightPart& light, float dist, ConeDirection direction);

// A channel sum (clamped to [0, 255], NaN counting as 0) in 5 bits.
std::uint32_t quantiseChannel(float sum);
// The 15-bit colour word of three channel sums.
std::uint16_t packColour(const std::array<float, 3>& sums);

// The colour of one static: the room's ambient colour, then each of the
// room's objects in order, each light's share rounded to single as it is
// added.
std::uint16_t colourByTheRules(const Room& room, const RoomStatic& item);

}  // namespace vesmarel::testing
