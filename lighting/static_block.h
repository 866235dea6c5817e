// What the lighting kernels work on: a block of a room's statics laid out as
// arrays of doubles, and the room's lights with every value that does not
// depend on the static worked out once. Plain structures without library
// types: the kernels are also built for wider instruction sets, and no code
// of a shared template may come out of those files.
#pragma once

#include <cstddef>

#include "project/format/units.h"

namespace vesmarel::lighting_kernels {

// Statics per block: its arrays stay in the first-level cache.
inline constexpr std::size_t kBlockSize = 256;
// A block's count is padded to a multiple of the widest lane count.
inline constexpr std::size_t kMaxLanes = 8;

// A channel's sum is clamped to [0, kChannelCeiling] and scaled to 5 bits.
inline constexpr double kChannelCeiling = 255.0;
inline constexpr double kChannelTo5Bits = 0.12156862745098039;  // 31/255

using vesmarel::kDegreesPerRadian;
using vesmarel::kFullTurn;

// Which kernel a prepared light takes. Its own enum rather than the
// project's LightKind: this header stays free of the project's types.
enum class KernelLightKind : int { Radial, Cone, Uniform };

// Each value is the very double that the per-static formula computes from
// the light's fields, so the colours keep every bit.
struct PreparedLight {
    KernelLightKind kind;
    double x;  // position in static units
    double z;
    double y;
    double lit[3];  // colour times intensity, per channel
    // Radial light: radii in static units and the outer minus the inner.
    double rIn;
    double rOut;
    double width;
    // Radial light: from this squared distance on the light reaches no
    // static; infinite where that cannot be told before the square root.
    double squaredReach;
    // Cone light: ranges in static units and the outer minus the inner.
    double rangeIn;
    double rangeOut;
    double rangeWidth;
    // Cone light: the half-angle windows around yaw and pitch, inner [0]
    // and outer [1], as axis - half and half + axis.
    double yawLow[2];
    double yawHigh[2];
    double pitchLow[2];
    double pitchHigh[2];
    double yaw;
    double pitch;
    double inner;       // inner half-angle
    double angleWidth;  // outer minus inner half-angle
};

// Up to kBlockSize statics: positions, the three channel sums, each holding
// a value rounded to single, and once the lights are added, the 15-bit colour
// that the sums quantise to (an integer held as a double).
struct StaticBlock {
    std::size_t count;  // the lanes up to the next multiple of kMaxLanes hold copies of the last static
    alignas(64) double x[kBlockSize];
    alignas(64) double z[kBlockSize];
    alignas(64) double y[kBlockSize];
    alignas(64) double sum[3][kBlockSize];
    alignas(64) double colour[kBlockSize];
};

// Adds the lights, in their order, to the sums of every static of the block,
// and quantises the sums to colours. One version per instruction set, all
// giving the same bits: the portable one, in plain C++ one static at a time,
// on every processor; the others on x86 only.
void lightBlockPortable(StaticBlock& block, const PreparedLight* lights, std::size_t lightCount);
#if defined(VESMAREL_LIGHTING_X86)
void lightBlockSse2(StaticBlock& block, const PreparedLight* lights, std::size_t lightCount);
void lightBlockAvx(StaticBlock& block, const PreparedLight* lights, std::size_t lightCount);
void lightBlockAvx512(StaticBlock& block, const PreparedLight* lights, std::size_t lightCount);
#endif

// The cone kernel's arctangent on each instruction set's lanes, over `count`
// values in place. Only the tests call it.
void laneArctangentsPortable(double* values, std::size_t count);
#if defined(VESMAREL_LIGHTING_X86)
void laneArctangentsSse2(double* values, std::size_t count);
void laneArctangentsAvx(double* values, std::size_t count);
void laneArctangentsAvx512(double* values, std::size_t count);
#endif

}  // namespace vesmarel::lighting_kernels
