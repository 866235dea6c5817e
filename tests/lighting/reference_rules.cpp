#include "tests/lighting/reference_rules.h"

#include <cmath>

#include "lighting/arctangent.h"
#include "lighting/float_rules.h"
#include "lighting/static_block.h"
#include "project/format/units.h"

namespace vesmarel::testing {
namespace {

using lighting_kernels::kChannelCeiling;
using lighting_kernels::kChannelTo5Bits;

// The differences of 16-bit positions lie far inside the range of a single,
// so the plain conversion rounds them as toSingle does. Light positions are
// unsigned, static positions signed.
LightOffset offsetWithoutDistance(const RoomStatic& item, const LightPart& light) {
    LightOffset o{};
    o.dx = static_cast<float>(static_cast<double>(light.x) - item.x);
    o.dz = static_cast<float>(static_cast<double>(light.z) - item.z);
    o.dy = static_cast<float>(light.y * kSubUnit - item.y);
    return o;
}

// dist before its square root: (dz^2 + dy^2) + dx^2.
double squaredDistance(const LightOffset& o) {
    const double dx = o.dx;
    const double dz = o.dz;
    const double dy = o.dy;
    return (dz * dz + dy * dy) + dx * dx;
}

LightFactor radialFactor(const LightPart& light, float dist) {
    const double rIn = light.inner.value() * kSubUnit;
    const double rOut = light.outer.value() * kSubUnit;
    if (lessOrNaN(dist, rIn)) return LightFactor::full();
    if (lessOrNaN(dist, rOut)) return LightFactor::scaled(1.0 - (dist - rIn) / (rOut - rIn));
    return LightFactor::none();
}

// The light's direction in degrees, horizontally and vertically.
float horizontalAngle(double dx, double dz) {
    // The one-argument arctangent: a static and its mirror image through the
    // light share h.
    return angleInDegrees(arctangent(dz / dx));
}
float verticalAngle(double dx, double dz, double dy) {
    return angleInDegrees(arctangent(dy / std::sqrt(dz * dz + dx * dx)));
}

// Within `halfAngle` of the cone's axis, both ways, with no wrap-around at 0
// or 360 degrees.
bool withinHalfAngle(float angle, double axis, double halfAngle) {
    return lessOrNaN(axis - halfAngle, angle) && greater(halfAngle + axis, angle);
}

// The inner and outer test each ask for the static to be within range, within
// the half-angle horizontally and within it vertically.
LightFactor coneFactor(const LightPart& light, const LightOffset& offset) {
    const double rIn = light.innerRange.value() * kSubUnit;
    const double rOut = light.outerRange.value() * kSubUnit;
    const double inner = light.inner.value();
    const double outer = light.outer.value();
    const ConeDirection direction = coneDirection(offset);
    const bool insideIn = lessOrNaN(offset.dist, rIn) && withinHalfAngle(direction.h, light.yaw.value(), inner) &&
                          withinHalfAngle(direction.v, light.pitch.value(), inner);
    if (insideIn) return LightFactor::full();
    const bool insideOut = lessOrNaN(offset.dist, rOut) && withinHalfAngle(direction.h, light.yaw.value(), outer) &&
                           withinHalfAngle(direction.v, light.pitch.value(), outer);
    if (!insideOut) return LightFactor::none();
    return LightFactor::scaled(coneFalloff(light, offset.dist, direction).f);
}

// 1 - (degrees off the axis - inner half-angle) / (outer - inner half-angle).
float angularFalloff(std::int32_t offAxis, double inner, double width) {
    return toSingle(1.0 - (offAxis - inner) / width);
}

}  // namespace

LightOffset lightOffset(const RoomStatic& item, const LightPart& light) {
    LightOffset o = offsetWithoutDistance(item, light);
    o.dist = toSingle(std::sqrt(squaredDistance(o)));
    return o;
}

LightFactor lightFactor(std::int16_t type, const LightPart& light, const RoomStatic& item) {
    switch (type) {
        case object_type::kRadialLight:
        case object_type::kRadialLight6000: return radialFactor(light, lightOffset(item, light).dist);
        case object_type::kConeLight: return coneFactor(light, lightOffset(item, light));
        case object_type::kUniformLight: return LightFactor::full();
        default: return LightFactor::none();
    }
}

float angleInDegrees(double radians) {
    const float degrees = toSingle(radians * kDegreesPerRadian);
    return lessOrNaN(degrees, 0.0) ? toSingle(degrees + kFullTurn) : degrees;
}

ConeDirection coneDirection(const LightOffset& offset) {
    return {horizontalAngle(offset.dx, offset.dz), verticalAngle(offset.dx, offset.dz, offset.dy)};
}

ConeFalloff coneFalloff(const LightPart& light, float dist, ConeDirection direction) {
    const double inner = light.inner.value();
    const double rIn = light.innerRange.value() * kSubUnit;
    const double rOut = light.outerRange.value() * kSubUnit;
    const double width = light.outer.value() - inner;

    ConeFalloff a{};
    a.aR = toSingle(1.0 - (dist - rIn) / (rOut - rIn));
    a.tH = absInt32(truncToInt32(direction.h - double{light.yaw.value()}));
    a.aH = angularFalloff(a.tH, inner, width);
    a.tV = absInt32(truncToInt32(direction.v - double{light.pitch.value()}));
    a.aV = angularFalloff(a.tV, inner, width);
    // Factors of 1 or more are skipped; nothing bounds f from below.
    a.f = 1.0;
    if (lessOrNaN(a.aR, 1.0)) a.f = a.aR;
    if (lessOrNaN(a.aH, 1.0)) a.f = a.f * a.aH;
    if (lessOrNaN(a.aV, 1.0)) a.f = a.f * a.aV;
    return a;
}

std::uint32_t quantiseChannel(float sum) {
    if (lessOrNaN(sum, 0.0)) sum = 0.0f;
    if (greater(sum, kChannelCeiling)) sum = static_cast<float>(kChannelCeiling);
    return static_cast<std::uint32_t>(truncToInt32(sum * kChannelTo5Bits));
}

std::uint16_t packColour(const std::array<float, 3>& sums) {
    const std::uint32_t word =
        quantiseChannel(sums[2]) * 1024 + quantiseChannel(sums[1]) * 32 + quantiseChannel(sums[0]);
    return static_cast<std::uint16_t>(word);
}

std::uint16_t colourByTheRules(const Room& room, const RoomStatic& item) {
    std::array<float, 3> sums{};
    for (std::size_t c = 0; c < sums.size(); ++c) sums[c] = room.ambient[c];
    for (const RoomObject& object : heldRecords(room.objects, room.objectCount)) {
        const LightPart& light = object.light;
        const LightFactor factor = lightFactor(object.type, light, item);
        if (factor.kind == LightFactor::Kind::None) continue;
        const double intensity = light.intensity * kIntensityUnit;
        for (std::size_t c = 0; c < sums.size(); ++c) {
            const double lit = light.colour[c] * intensity;
            sums[c] = toSingle(factor.kind == LightFactor::Kind::Full ? lit + sums[c] : lit * factor.scale + sums[c]);
        }
    }
    return packColour(sums);
}

}  // namespace vesmarel::testing
