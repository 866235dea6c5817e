#include "lighting/static_lighting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "lighting/arctangent.h"
#include "lighting/float_rules.h"
#include "lighting/static_block.h"

namespace vesmarel {
namespace {

using lighting_kernels::kChannelCeiling;
using lighting_kernels::kChannelTo5Bits;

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

using lighting_kernels::KernelLightKind;
using lighting_kernels::PreparedLight;
using lighting_kernels::StaticBlock;

void prepareCone(PreparedLight& p, const LightPart& light) {
    p.rangeIn = light.innerRange.value() * kSubUnit;
    p.rangeOut = light.outerRange.value() * kSubUnit;
    p.rangeWidth = p.rangeOut - p.rangeIn;
    const double inner = light.inner.value();
    const double outer = light.outer.value();
    p.yaw = light.yaw.value();
    p.pitch = light.pitch.value();
    p.inner = inner;
    p.angleWidth = outer - inner;
    const double halfAngles[2] = {inner, outer};
    for (std::size_t k = 0; k < 2; ++k) {
        p.yawLow[k] = p.yaw - halfAngles[k];
        p.yawHigh[k] = halfAngles[k] + p.yaw;
        p.pitchLow[k] = p.pitch - halfAngles[k];
        p.pitchHigh[k] = halfAngles[k] + p.pitch;
    }
}

PreparedLight preparedLight(std::int16_t type, const LightPart& light) {
    const RoomLight l = roomLight(type, light);
    PreparedLight p{};
    switch (type) {
        case object_type::kConeLight: p.kind = KernelLightKind::Cone; break;
        case object_type::kUniformLight: p.kind = KernelLightKind::Uniform; break;
        default: p.kind = KernelLightKind::Radial; break;
    }
    p.x = l.x;
    p.z = l.z;
    p.y = l.y;
    for (std::size_t c = 0; c < 3; ++c) p.lit[c] = l.lit[c];
    p.rIn = l.rIn;
    p.rOut = l.rOut;
    p.width = l.rOut - l.rIn;
    p.squaredReach = l.squaredReach;
    if (p.kind == KernelLightKind::Cone) prepareCone(p, light);
    return p;
}

// The room's lights in object order; other objects, and cone lights that
// face away from every possible static, add nothing.
std::vector<PreparedLight> preparedLights(const Room& room) {
    std::vector<PreparedLight> lights;
    lights.reserve(heldRecords(room.objects, room.objectCount).size());
    for (const RoomObject& object : heldRecords(room.objects, room.objectCount)) {
        if (!isLight(object.type)) continue;
        if (object.type == object_type::kConeLight && !coneCanLightAnything(object.light)) continue;
        lights.push_back(preparedLight(object.type, object.light));
    }
    return lights;
}

std::vector<LightingInstructions> instructionsOfThisProcessor() {
    std::vector<LightingInstructions> all{LightingInstructions::Portable};
#if defined(VESMAREL_LIGHTING_X86)
    all.push_back(LightingInstructions::Sse2);
    __builtin_cpu_init();  // this may run before the constructors that would do it
    if (__builtin_cpu_supports("avx")) all.push_back(LightingInstructions::Avx);
    if (__builtin_cpu_supports("avx512f")) all.push_back(LightingInstructions::Avx512);
#endif
    return all;
}

std::atomic<BlockKernel> chosenKernel{blockKernelFor(instructionsOfThisProcessor().back())};

// Fills the block with statics [from, from + count), padding it with copies
// of the last one.
void loadBlock(StaticBlock& block, const Room& room, const std::array<double, 3>& ambient, std::size_t from,
               std::size_t count) {
    block.count = count;
    const std::size_t padded =
        (count + lighting_kernels::kMaxLanes - 1) / lighting_kernels::kMaxLanes * lighting_kernels::kMaxLanes;
    for (std::size_t i = 0; i < padded; ++i) {
        const RoomStatic& item = room.statics[from + std::min(i, count - 1)];
        block.x[i] = item.x;
        block.z[i] = item.z;
        block.y[i] = item.y;
        for (std::size_t c = 0; c < 3; ++c) block.sum[c][i] = ambient[c];
    }
}

void storeColours(const StaticBlock& block, Room& room, std::size_t from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) room.statics[from + i].colour = static_cast<std::uint16_t>(block.colour[i]);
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

std::size_t litStaticCount(const Room& room) {
    return room.isEmptySlot() ? 0 : heldRecords(room.statics, room.staticCount).size();
}

PreparedRoom::PreparedRoom(const Room& room)
    : ambient_{static_cast<double>(room.ambient[0]), static_cast<double>(room.ambient[1]),
               static_cast<double>(room.ambient[2])},
      lights_(litStaticCount(room) == 0 ? std::vector<PreparedLight>{} : preparedLights(room)) {}

void PreparedRoom::lightStatics(Room& room, std::size_t from, std::size_t to) const {
    const BlockKernel kernel = chosenKernel.load(std::memory_order_relaxed);
    // loadBlock fills every lane that the kernels read.
    const auto block = std::make_unique_for_overwrite<StaticBlock>();
    for (std::size_t start = from; start < to; start += lighting_kernels::kBlockSize) {
        const std::size_t count = std::min(lighting_kernels::kBlockSize, to - start);
        loadBlock(*block, room, ambient_, start, count);
        kernel(*block, lights_.data(), lights_.size());
        storeColours(*block, room, start, count);
    }
}

void lightStaticItems(Room& room) {
    const std::size_t statics = litStaticCount(room);
    if (statics == 0) return;
    PreparedRoom(room).lightStatics(room, 0, statics);
}

std::vector<LightingInstructions> availableLightingInstructions() { return instructionsOfThisProcessor(); }

BlockKernel blockKernelFor(LightingInstructions instructions) {
    switch (instructions) {
#if defined(VESMAREL_LIGHTING_X86)
        case LightingInstructions::Sse2: return lighting_kernels::lightBlockSse2;
        case LightingInstructions::Avx: return lighting_kernels::lightBlockAvx;
        case LightingInstructions::Avx512: return lighting_kernels::lightBlockAvx512;
#endif
        default: return lighting_kernels::lightBlockPortable;
    }
}

LaneArctangents laneArctangentsFor(LightingInstructions instructions) {
    switch (instructions) {
#if defined(VESMAREL_LIGHTING_X86)
        case LightingInstructions::Sse2: return lighting_kernels::laneArctangentsSse2;
        case LightingInstructions::Avx: return lighting_kernels::laneArctangentsAvx;
        case LightingInstructions::Avx512: return lighting_kernels::laneArctangentsAvx512;
#endif
        default: return lighting_kernels::laneArctangentsPortable;
    }
}

void useLightingInstructions(LightingInstructions instructions) { chosenKernel.store(blockKernelFor(instructions)); }

const char* lightingInstructionsName(LightingInstructions instructions) {
    switch (instructions) {
        case LightingInstructions::Portable: return "portable";
        case LightingInstructions::Sse2: return "sse2";
        case LightingInstructions::Avx: return "avx";
        case LightingInstructions::Avx512: return "avx512";
    }
    return "";
}

}  // namespace vesmarel
