#include "lighting/static_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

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

// A light as the steps below use it. What does not depend on the static is
// worked out once per room: each value is the very double that the per-static
// formula would compute, so the colours keep every bit.
struct RoomLight {
    std::int16_t type;
    const LightPart* light;
    double x;  // position in static units
    double z;
    double y;
    double rIn;  // radial light: inner and outer radius in static units
    double rOut;
    // Radial light: from this squared distance on the light reaches no
    // static; infinite where that cannot be told before the square root.
    double squaredReach;
    std::array<double, 3> lit;  // colour times intensity, per channel
};

// A radial light gives nothing to a static whose dist is at least both radii.
// dist is the square root of the squared distance d2 rounded to single. With
// r the larger radius, r * r is exact (r is a single times 1/1024, so its
// square needs at most 48 bits), and when r is a normal single d2 >= r * r
// gives sqrt(d2) >= r and so dist >= r, both roundings being monotonic. A
// static that far away can skip the square root.
double squaredReach(double rIn, double rOut) {
    constexpr double kSmallestNormalSingle = 0x1p-126;
    const double r = rIn > rOut ? rIn : rOut;
    if (std::isnan(rIn) || std::isnan(rOut) || !(r >= kSmallestNormalSingle))
        return std::numeric_limits<double>::infinity();
    return r * r;
}

RoomLight roomLight(std::int16_t type, const LightPart& light) {
    RoomLight l{};
    l.type = type;
    l.light = &light;
    // Light positions are unsigned, static positions signed.
    l.x = static_cast<double>(light.x);
    l.z = static_cast<double>(light.z);
    l.y = light.y * kSubUnit;
    l.rIn = light.inner.value() * kSubUnit;
    l.rOut = light.outer.value() * kSubUnit;
    l.squaredReach = squaredReach(l.rIn, l.rOut);
    const double intensity = light.intensity * kIntensityUnit;
    for (std::size_t c = 0; c < l.lit.size(); ++c) l.lit[c] = light.colour[c] * intensity;
    return l;
}

bool isLight(std::int16_t type) {
    switch (type) {
        case object_type::kRadialLight:
        case object_type::kRadialLight6000:
        case object_type::kConeLight:
        case object_type::kUniformLight: return true;
        default: return false;
    }
}

// The offset without dist.
// The differences of 16-bit positions lie far inside the range of a single,
// so the plain conversion rounds them as toSingle does, without its range
// tests.
inline LightOffset offsetOnly(const RoomLight& light, const RoomStatic& item) {
    LightOffset o{};
    o.dx = static_cast<float>(light.x - item.x);
    o.dz = static_cast<float>(light.z - item.z);
    o.dy = static_cast<float>(light.y - item.y);
    return o;
}

// dist before its square root: (dz^2 + dy^2) + dx^2.
inline double squaredDistance(const LightOffset& o) {
    const double dx = o.dx;
    const double dz = o.dz;
    const double dy = o.dy;
    return (dz * dz + dy * dy) + dx * dx;
}

inline LightOffset offsetFrom(const RoomLight& light, const RoomStatic& item) {
    LightOffset o = offsetOnly(light, item);
    o.dist = toSingle(std::sqrt(squaredDistance(o)));
    return o;
}

inline LightFactor radialFactor(const RoomLight& light, const RoomStatic& item) {
    const double squared = squaredDistance(offsetOnly(light, item));
    if (squared >= light.squaredReach) return LightFactor::none();
    const double dist = toSingle(std::sqrt(squared));
    if (lessOrNaN(dist, light.rIn)) return LightFactor::full();
    if (lessOrNaN(dist, light.rOut)) return LightFactor::scaled(1.0 - (dist - light.rIn) / (light.rOut - light.rIn));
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
// the half-angle horizontally and within it vertically. The conditions are
// tested in the order that skips the arctangents of the statics that no test
// can pass: most of them are out of range or off to the side.
LightFactor coneFactor(const LightPart& light, const LightOffset& offset) {
    const double rIn = light.innerRange.value() * kSubUnit;
    const double rOut = light.outerRange.value() * kSubUnit;
    const bool inRangeIn = lessOrNaN(offset.dist, rIn);
    const bool inRangeOut = lessOrNaN(offset.dist, rOut);
    if (!inRangeIn && !inRangeOut) return LightFactor::none();

    const double inner = light.inner.value();
    const double outer = light.outer.value();
    const double yaw = light.yaw.value();
    const double pitch = light.pitch.value();
    ConeDirection direction{horizontalAngle(offset.dx, offset.dz), 0};
    const bool besideIn = inRangeIn && withinHalfAngle(direction.h, yaw, inner);
    const bool besideOut = inRangeOut && withinHalfAngle(direction.h, yaw, outer);
    if (!besideIn && !besideOut) return LightFactor::none();

    direction.v = verticalAngle(offset.dx, offset.dz, offset.dy);
    if (besideIn && withinHalfAngle(direction.v, pitch, inner)) return LightFactor::full();
    if (!besideOut || !withinHalfAngle(direction.v, pitch, outer)) return LightFactor::none();
    return LightFactor::scaled(coneFalloff(light, offset.dist, direction).f);
}

// 1 - (degrees off the axis - inner half-angle) / (outer - inner half-angle).
float angularFalloff(std::int32_t offAxis, double inner, double width) {
    return toSingle(1.0 - (offAxis - inner) / width);
}

inline LightFactor factorFor(const RoomLight& light, const RoomStatic& item) {
    switch (light.type) {
        case object_type::kRadialLight:
        case object_type::kRadialLight6000: return radialFactor(light, item);
        case object_type::kConeLight: return coneFactor(*light.light, offsetFrom(light, item));
        case object_type::kUniformLight: return LightFactor::full();
        default: return LightFactor::none();
    }
}

// Adds one light to the three channel sums.
inline void addLight(std::array<float, 3>& sums, const RoomLight& light, LightFactor factor) {
    for (std::size_t c = 0; c < sums.size(); ++c) {
        if (factor.kind == LightFactor::Kind::Full) {
            sums[c] = toSingle(light.lit[c] + sums[c]);
        } else {
            sums[c] = toSingle(light.lit[c] * factor.scale + sums[c]);
        }
    }
}

// The list lengths the counts promise, never beyond what is held.
std::size_t heldCount(std::int16_t count, std::size_t held) {
    return count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), held);
}

// Whether a horizontal angle h can pass the half-angle test around `axis`.
// h is a single from 0 to 89.89697 or from 270.10303 to below 360, or NaN
// (which passes no test); a window that lies wholly between 90 and 270,
// ends at or below 0, or starts at or beyond 360 holds none of them.
bool windowMeetsAnyAngle(double axis, double halfAngle) {
    const double from = axis - halfAngle;
    const double to = halfAngle + axis;
    return !((from >= 90.0 && to <= 270.0) || to <= 0.0 || from >= 360.0);
}

// A cone light whose inner and outer windows around its yaw hold no
// horizontal angle that a static can have lights nothing in any room.
bool coneCanLightAnything(const LightPart& light) {
    const double yaw = light.yaw.value();
    return windowMeetsAnyAngle(yaw, light.inner.value()) || windowMeetsAnyAngle(yaw, light.outer.value());
}

// The room's lights in object order; other objects, and cone lights that
// face away from every possible static, add nothing.
std::vector<RoomLight> roomLights(const Room& room) {
    std::vector<RoomLight> lights;
    const std::size_t objects = heldCount(room.objectCount, room.objects.size());
    for (std::size_t i = 0; i < objects; ++i) {
        const RoomObject& object = room.objects[i];
        if (!isLight(object.type)) continue;
        if (object.type == object_type::kConeLight && !coneCanLightAnything(object.light)) continue;
        lights.push_back(roomLight(object.type, object.light));
    }
    return lights;
}

std::uint16_t staticColour(const Room& room, const std::vector<RoomLight>& lights, const RoomStatic& item) {
    std::array<float, 3> sums;
    for (std::size_t c = 0; c < sums.size(); ++c) sums[c] = room.ambient[c];
    for (const RoomLight& light : lights) {
        const LightFactor factor = factorFor(light, item);
        if (factor.kind != LightFactor::Kind::None) addLight(sums, light, factor);
    }
    return packColour(sums);
}

}  // namespace

LightOffset lightOffset(const RoomStatic& item, const LightPart& light) {
    return offsetFrom(roomLight(object_type::kRadialLight, light), item);
}

LightFactor lightFactor(std::int16_t type, const LightPart& light, const RoomStatic& item) {
    return factorFor(roomLight(type, light), item);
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

void lightStaticItems(Room& room) {
    if (room.isEmptySlot()) return;
    const std::size_t statics = heldCount(room.staticCount, room.statics.size());
    if (statics == 0) return;
    const std::vector<RoomLight> lights = roomLights(room);
    for (std::size_t i = 0; i < statics; ++i) room.statics[i].colour = staticColour(room, lights, room.statics[i]);
}

}  // namespace vesmarel
