// The NaN, rounding and conversion rules of the lighting arithmetic.
#include "lighting/float_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

namespace vesmarel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// lessOrNaN counts any NaN operand as true and greater counts it as false; they are not negations
// of each other, since (2, 2) is false for both.
TEST(FloatRules, LessPassesAndGreaterFailsOnNaN) {
    EXPECT_TRUE(lessOrNaN(1, 2));
    EXPECT_FALSE(lessOrNaN(2, 2));
    EXPECT_FALSE(lessOrNaN(3, 2));
    EXPECT_TRUE(lessOrNaN(kNaN, 2));
    EXPECT_TRUE(lessOrNaN(2, kNaN));
    EXPECT_TRUE(lessOrNaN(kNaN, kNaN));
    // 0.0 and -0.0 are equal, so neither is less.
    EXPECT_FALSE(lessOrNaN(0.0, -0.0));

    EXPECT_TRUE(greater(3, 2));
    EXPECT_FALSE(greater(2, 2));
    EXPECT_FALSE(greater(kNaN, 2));
    EXPECT_FALSE(greater(2, kNaN));
    EXPECT_FALSE(greater(kNaN, kNaN));
}

struct Truncation {
    double value;
    std::int32_t expected;
};

// Lets gtest print a failing case as value -> expected instead of its raw bytes.
void PrintTo(const Truncation& t, std::ostream* os) { *os << t.value << " -> " << t.expected; }

class TruncToInt32 : public ::testing::TestWithParam<Truncation> {};

TEST_P(TruncToInt32, TruncatesTowardZeroOrGivesTheMostNegativeInt) {
    EXPECT_EQ(truncToInt32(GetParam().value), GetParam().expected) << GetParam().value;
}

// In range, truncation is toward zero: 2147483647.999 gives 2147483647 and -2147483647.5 gives
// -2147483647. Every value outside (-2147483649, 2147483648), and NaN and infinities, gives
// INT32_MIN; -2147483648.0 and -2147483648.999 truncate to INT32_MIN itself, so they look the same
// as an out-of-range result.
INSTANTIATE_TEST_SUITE_P(Values, TruncToInt32,
                         ::testing::Values(Truncation{0.0, 0}, Truncation{-0.0, 0}, Truncation{0.9, 0},
                                           Truncation{-0.9, 0}, Truncation{4.948486, 4}, Truncation{-2.093628, -2},
                                           Truncation{2147483647.0, 2147483647}, Truncation{2147483647.999, 2147483647},
                                           Truncation{2147483648.0, kMin}, Truncation{-2147483648.0, kMin},
                                           Truncation{-2147483648.999, kMin}, Truncation{-2147483649.0, kMin},
                                           Truncation{-2147483647.5, -2147483647}, Truncation{1e300, kMin},
                                           Truncation{-1e300, kMin}, Truncation{kInf, kMin}, Truncation{-kInf, kMin},
                                           Truncation{kNaN, kMin}));

TEST(FloatRules, AbsoluteValueOfTheMostNegativeIntStaysNegative) {
    // +2147483648 does not fit in int32, so absInt32 gives back its input, as two's complement
    // negation does; kMin + 1 still has a positive twin.
    EXPECT_EQ(absInt32(kMin), kMin);
    EXPECT_EQ(absInt32(kMin + 1), 2147483647);
    EXPECT_EQ(absInt32(-4), 4);
    EXPECT_EQ(absInt32(4), 4);
    EXPECT_EQ(absInt32(0), 0);
}

TEST(FloatRules, ToSingleRoundsToNearestEvenAndOverflowsToInfinity) {
    const float largest = std::numeric_limits<float>::max();
    // 0x1.ffffffp+127 lies exactly midway between the largest float 0x1.fffffep+127 and 2^128;
    // 2^128's significand is even, so the tie rounds past the largest float.
    EXPECT_EQ(toSingle(0x1.ffffffp+127), std::numeric_limits<float>::infinity());  // the tie goes to 2^128
    EXPECT_EQ(toSingle(std::nextafter(0x1.ffffffp+127, 0.0)), largest);
    EXPECT_EQ(toSingle(-0x1.ffffffp+127), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(toSingle(-std::nextafter(0x1.ffffffp+127, 0.0)), -largest);
    EXPECT_EQ(toSingle(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(toSingle(kInf), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(toSingle(kNaN)));
    EXPECT_EQ(toSingle(1.0 + 0x1p-24), 1.0f);                       // a tie to even
    EXPECT_EQ(toSingle(1.0 + 0x1p-24 + 0x1p-40), 1.0f + 0x1p-23f);  // just above it
    EXPECT_EQ(toSingle(0x1p-149), 0x1p-149f);                       // the smallest subnormal
    // 2^-151 is a quarter of the smallest subnormal, below the midway point 2^-150, so it rounds
    // to zero.
    EXPECT_EQ(toSingle(0x1p-151), 0.0f);
    EXPECT_TRUE(std::signbit(toSingle(-0.0)));
}

}  // namespace
}  // namespace vesmarel
