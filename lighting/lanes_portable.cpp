// The lighting kernels on one double at a time, in plain C++: the kernels of
// a processor without the x86 vector instructions, built on every processor
// so that the tests hold it to the same worked examples and digests. Each
// operation is the scalar one that the vector instruction performs per lane;
// a mask is a bool.
#include <cmath>
#include <cstdint>

#include "lighting/float_rules.h"
#include "lighting/lane_kernels.h"
#include "project/format/bit_cast.h"

namespace vesmarel::lighting_kernels {
namespace {

struct PortableLanes {
    using V = double;
    using M = bool;
    static constexpr std::size_t kLanes = 1;

    static V set1(double d) { return d; }
    static V load(const double* p) { return *p; }
    static void store(double* p, V v) { *p = v; }
    static V add(V a, V b) { return a + b; }
    static V sub(V a, V b) { return a - b; }
    static V mul(V a, V b) { return a * b; }
    static V div(V a, V b) { return a / b; }
    // Built with -fno-math-errno: the processor's correctly rounded square root.
    static V sqrt(V a) { return std::sqrt(a); }
    static V roundToSingle(V a) { return toSingle(a); }
    static M notGreaterEqual(V a, V b) { return lessOrNaN(a, b); }
    static M greaterEqual(V a, V b) { return a >= b; }
    static M greaterThan(V a, V b) { return greater(a, b); }
    static M maskAnd(M a, M b) { return a && b; }
    static M maskOr(M a, M b) { return a || b; }
    static M maskAndNot(M a, M b) { return !a && b; }  // b and not a
    static V blend(M mask, V yes, V no) { return mask ? yes : no; }
    static bool any(M mask) { return mask; }
    static V abs(V a) { return std::fabs(a); }
    // The magnitude with the sign bit of x added, as the vector kernels do.
    static V withSignOf(V magnitude, V x) {
        constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
        return bit_cast<double>(bit_cast<std::uint64_t>(magnitude) | (bit_cast<std::uint64_t>(x) & kSignBit));
    }
    // |trunc(a)| in 32 bits, as a double: NaN and values outside the int32
    // range truncate to -2147483648, whose magnitude stays -2147483648.
    static V truncatedMagnitude(V a) { return absInt32(truncToInt32(a)); }
};

}  // namespace

void lightBlockPortable(StaticBlock& block, const PreparedLight* lights, std::size_t lightCount) {
    LaneKernels<PortableLanes>::lightBlock(block, lights, lightCount);
}

void laneArctangentsPortable(double* values, std::size_t count) {
    LaneKernels<PortableLanes>::arctangents(values, count);
}

}  // namespace vesmarel::lighting_kernels
