#include "lighting/static_lighting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "lighting/static_block.h"

namespace vesmarel {
namespace {

using lighting_kernels::KernelLightKind;
using lighting_kernels::PreparedLight;
using lighting_kernels::StaticBlock;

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

// The angles within `halfAngle` of `axis`, both ways, as the cone's tests
// take them: from axis - halfAngle (included) to halfAngle + axis (not
// included), with no wrap-around at 0 or 360 degrees.
struct AngleWindow {
    double low;
    double high;
};
AngleWindow windowAround(double axis, double halfAngle) { return {axis - halfAngle, halfAngle + axis}; }

// Whether a horizontal angle h can lie in the window. h is a single from 0
// to 89.89697 or from 270.10303 to below 360, or NaN (which no window
// holds); a window that lies wholly between 90 and 270, ends at or below 0,
// or starts at or beyond 360 holds none of them.
bool meetsAnyHorizontalAngle(double low, double high) {
    return !((low >= 90.0 && high <= 270.0) || high <= 0.0 || low >= 360.0);
}

// A cone light whose inner and outer windows around its yaw hold no
// horizontal angle that a static can have lights nothing in any room.
bool coneCanLightAnything(const PreparedLight& cone) {
    for (std::size_t k = 0; k < 2; ++k)
        if (meetsAnyHorizontalAngle(cone.yawLow[k], cone.yawHigh[k])) return true;
    return false;
}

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
        const AngleWindow yaw = windowAround(p.yaw, halfAngles[k]);
        const AngleWindow pitch = windowAround(p.pitch, halfAngles[k]);
        p.yawLow[k] = yaw.low;
        p.yawHigh[k] = yaw.high;
        p.pitchLow[k] = pitch.low;
        p.pitchHigh[k] = pitch.high;
    }
}

// The kernel of a light; objects that light nothing never reach one.
KernelLightKind kernelLightKind(LightKind kind) {
    switch (kind) {
        case LightKind::Cone: return KernelLightKind::Cone;
        case LightKind::Uniform: return KernelLightKind::Uniform;
        default: return KernelLightKind::Radial;
    }
}

// Each value is the very double that the per-static rules compute from the
// light's fields, so the colours keep every bit.
PreparedLight preparedLight(LightKind kind, const LightPart& light) {
    PreparedLight p{};
    p.kind = kernelLightKind(kind);
    // Light positions are unsigned, static positions signed.
    p.x = static_cast<double>(light.x);
    p.z = static_cast<double>(light.z);
    p.y = light.y * kSubUnit;
    const double intensity = light.intensity * kIntensityUnit;
    for (std::size_t c = 0; c < 3; ++c) p.lit[c] = light.colour[c] * intensity;
    p.rIn = light.inner.value() * kSubUnit;
    p.rOut = light.outer.value() * kSubUnit;
    p.width = p.rOut - p.rIn;
    p.squaredReach = squaredReach(p.rIn, p.rOut);
    if (p.kind == KernelLightKind::Cone) prepareCone(p, light);
    return p;
}

// The room's lights in object order; other objects, and cone lights that
// face away from every possible static, add nothing.
std::vector<PreparedLight> preparedLights(const Room& room) {
    std::vector<PreparedLight> lights;
    lights.reserve(heldRecords(room.objects, room.objectCount).size());
    for (const RoomObject& object : heldRecords(room.objects, room.objectCount)) {
        const LightKind kind = lightKind(object.type);
        if (kind == LightKind::None) continue;
        const PreparedLight light = preparedLight(kind, object.light);
        if (light.kind == KernelLightKind::Cone && !coneCanLightAnything(light)) continue;
        lights.push_back(light);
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

std::size_t litStaticCount(const Room& room) {
    return room.isEmptySlot() ? 0 : heldRecords(room.statics, room.staticCount).size();
}

PreparedRoom::PreparedRoom(const Room& room)
    : ambient_{static_cast<double>(room.ambient[0]), static_cast<double>(room.ambient[1]),
               static_cast<double>(room.ambient[2])},
      lights_(litStaticCount(room) == 0 ? std::vector<PreparedLight>{} : preparedLights(room)) {}

void PreparedRoom::lightStatics(Room& room, std::size_t from, std::size_t to,
                                std::atomic<std::uint64_t>* staticsDone) const {
    const BlockKernel kernel = chosenKernel.load(std::memory_order_relaxed);
    // Left uninitialised: loadBlock fills every lane that the kernels read.
    const std::unique_ptr<StaticBlock> block(new StaticBlock);
    for (std::size_t start = from; start < to; start += lighting_kernels::kBlockSize) {
        const std::size_t count = std::min(lighting_kernels::kBlockSize, to - start);
        loadBlock(*block, room, ambient_, start, count);
        kernel(*block, lights_.data(), lights_.size());
        storeColours(*block, room, start, count);
        if (staticsDone != nullptr) *staticsDone += count;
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
