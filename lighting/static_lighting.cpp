#include "lighting/static_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "lighting/arctangent.h"
#include "lighting/float_rules.h"

namespace vesmarel {
namespace {

constexpr double kSubUnit = 0.0009765625;                 // 1/1024: a light's y, radii and ranges
constexpr double kIntensityUnit = 0.0001220703125;        // 1/8192: intensity 8192 is 1.0
constexpr double kDegreesPerRadian = 57.230192233036256;  // 180/3.145193, the tool's own pi, not 180/pi
constexpr double kFullTurn = 360.0;
constexpr double kChannelCeiling = 255.0;
constexpr double kChannelTo5Bits = 0.12156862745098039;  // 31/255

LightFactor radialFactor(const LightPart& light, double dist) {
    const double rIn = light.inner.value() * kSubUnit;
    if (lessOrNaN(dist, rIn)) return LightFactor::full();
    const double rOut = light.outer.value() * kSubUnit;
    if (lessOrNaN(dist, rOut)) return LightFactor::scaled(1.0 - (dist - rIn) / (rOut - rIn));
    return LightFactor::none();
}

// Within `range` of the light and within `halfAngle` of the cone's axis, both
// ways, with no wrap-around at 0 or 360 degrees.
bool insideCone(double dist, double range, double halfAngle, const LightPart& light, ConeDirection d) {
    const double yaw = light.yaw.value();
    const double pitch = light.pitch.value();
    return lessOrNaN(dist, range) && lessOrNaN(yaw - halfAngle, d.h) && greater(halfAngle + yaw, d.h) &&
           lessOrNaN(pitch - halfAngle, d.v) && greater(halfAngle + pitch, d.v);
}

LightFactor coneFactor(const LightPart& light, const LightOffset& offset) {
    const ConeDirection direction = coneDirection(offset);
    const double rIn = light.innerRange.value() * kSubUnit;
    if (insideCone(offset.dist, rIn, light.inner.value(), light, direction)) return LightFactor::full();
    const double rOut = light.outerRange.value() * kSubUnit;
    if (!insideCone(offset.dist, rOut, light.outer.value(), light, direction)) return LightFactor::none();
    return LightFactor::scaled(coneFalloff(light, offset.dist, direction).f);
}

// 1 - (degrees off the axis - inner half-angle) / (outer - inner half-angle).
float angularFalloff(std::int32_t offAxis, double inner, double width) {
    return toSingle(1.0 - (offAxis - inner) / width);
}

// Adds one light to the three channel sums.
void addLight(std::array<float, 3>& sums, const LightPart& light, LightFactor factor) {
    const double intensity = light.intensity * kIntensityUnit;
    for (std::size_t c = 0; c < sums.size(); ++c) {
        const double lit = light.colour[c] * intensity;
        if (factor.kind == LightFactor::Kind::Full) {
            sums[c] = toSingle(lit + sums[c]);
        } else {
            sums[c] = toSingle(lit * factor.scale + sums[c]);
        }
    }
}

// The list lengths the counts promise, never beyond what is held.
std::size_t heldCount(std::int16_t count, std::size_t held) {
    return count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), held);
}

std::uint16_t staticColour(const Room& room, const RoomStatic& item) {
    std::array<float, 3> sums;
    for (std::size_t c = 0; c < sums.size(); ++c) sums[c] = room.ambient[c];
    const std::size_t objects = heldCount(room.objectCount, room.objects.size());
    for (std::size_t i = 0; i < objects; ++i) {
        const RoomObject& object = room.objects[i];
        const LightFactor factor = lightFactor(object.type, object.light, item);
        if (factor.kind != LightFactor::Kind::None) addLight(sums, object.light, factor);
    }
    return packColour(sums);
}

}  // namespace

LightOffset lightOffset(const RoomStatic& item, const LightPart& light) {
    LightOffset o{};
    // Light positions are unsigned, static positions signed.
    o.dx = toSingle(static_cast<double>(light.x) - item.x);
    o.dz = toSingle(static_cast<double>(light.z) - item.z);
    o.dy = toSingle(light.y * kSubUnit - item.y);
    const double dx = o.dx;
    const double dz = o.dz;
    const double dy = o.dy;
    o.dist = toSingle(std::sqrt((dz * dz + dy * dy) + dx * dx));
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
    const double dx = offset.dx;
    const double dz = offset.dz;
    const double dy = offset.dy;
    // The one-argument arctangent: a static and its mirror image through the
    // light share h.
    return {angleInDegrees(arctangent(dz / dx)), angleInDegrees(arctangent(dy / std::sqrt(dz * dz + dx * dx)))};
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

void lightStaticItems(Room& room) {
    if (room.isEmptySlot()) return;
    const std::size_t statics = heldCount(room.staticCount, room.statics.size());
    for (std::size_t i = 0; i < statics; ++i) room.statics[i].colour = staticColour(room, room.statics[i]);
}

}  // namespace vesmarel
