// The comparison and conversion rules of the lighting arithmetic.
//
// A level's colours must come out bit for bit the same on every machine, so
// the rules for NaN and for out-of-range conversions are written out here as
// named helpers instead of bare operators that a later edit could "simplify".
#pragma once

#include <cstdint>
#include <limits>

namespace vesmarel {

// Division by zero gives an infinity or a NaN and nothing else: the lighting
// relies on IEEE 754 arithmetic.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);

// a < b that also passes when either side is NaN: not (a >= b).
inline bool lessOrNaN(double a, double b) { return !(a >= b); }

// a > b, which fails when either side is NaN.
inline bool greater(double a, double b) { return a > b; }

// Rounds to IEEE single precision, nearest-even. Values beyond the largest
// single round to an infinity; spelled out because C++ leaves the conversion
// of out-of-range values undefined.
inline float toSingle(double value) {
    // Halfway between the largest single and 2^128: ties go to the even 2^128,
    // which overflows.
    constexpr double kOverflowThreshold = 0x1.ffffffp+127;
    if (value >= kOverflowThreshold) return std::numeric_limits<float>::infinity();
    if (value <= -kOverflowThreshold) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Truncation toward zero to 32 bits. NaN and values outside the int32 range
// give -2147483648, as the x86 conversion instruction does.
inline std::int32_t truncToInt32(double value) {
    constexpr double kBelowMin = -2147483649.0;
    constexpr double kAboveMax = 2147483648.0;
    if (!(value > kBelowMin && value < kAboveMax)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// |n| in 32 bits, where |-2147483648| stays -2147483648 as in two's
// complement hardware.
inline std::int32_t absInt32(std::int32_t n) {
    if (n == std::numeric_limits<std::int32_t>::min()) return n;
    return n < 0 ? -n : n;
}

}  // namespace vesmarel
