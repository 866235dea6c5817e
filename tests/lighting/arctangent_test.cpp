// The arctangent's special values and reduction points; its accuracy over
// millions of inputs is measured against MPFR in arctangent_mpfr_test.cpp.
#include "lighting/arctangent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesmarel {
namespace {

constexpr double kHalfPi = 0x1.921fb54442d18p+0;  // pi/2 rounded to nearest
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Arctangent, KeepsTheSignOfZero) {
    // 0.0 and -0.0 compare equal, so EXPECT_EQ alone cannot see a lost sign; signbit checks it.
    EXPECT_EQ(arctangent(0.0), 0.0);
    EXPECT_FALSE(std::signbit(arctangent(0.0)));
    EXPECT_EQ(arctangent(-0.0), 0.0);
    EXPECT_TRUE(std::signbit(arctangent(-0.0)));
}

// Below 2^-27, x^3/3 is under half an ulp of x, so atan(x) rounds to x itself; the list ends at
// the largest double under 2^-27.
TEST(Arctangent, ReturnsTinyAndSubnormalArgumentsUnchanged) {
    for (double x : {0x1p-1074, -0x1p-1074, 0x1.fffffffffffffp-1023, 0x1p-1022, 1e-300, 0x1.fffffffffffffp-28}) {
        EXPECT_EQ(arctangent(x), x) << x;
        EXPECT_EQ(arctangent(-x), -x) << x;
    }
}

// From 2^66 up, atan(x) differs from pi/2 by about 1/x, far below an ulp of pi/2, so the test
// expects exactly kHalfPi.
TEST(Arctangent, GivesHalfPiForHugeArgumentsAndInfinities) {
    for (double x : {0x1p66, 1e300, std::numeric_limits<double>::max(), kInf}) {
        EXPECT_EQ(arctangent(x), kHalfPi) << x;
        EXPECT_EQ(arctangent(-x), -kHalfPi) << x;
    }
}

TEST(Arctangent, PropagatesNaN) {
    EXPECT_TRUE(std::isnan(arctangent(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(arctangent(-std::numeric_limits<double>::quiet_NaN())));
}

// Correctly rounded values (from MPFR) at and around the reduction points.
TEST(Arctangent, MatchesCorrectlyRoundedValuesAtTheReductionPoints) {
    struct Known {
        double x;
        double atan;
    };
    const Known known[] = {
        {0.5, 0x1.dac670561bb4fp-2},
        {1.0, 0x1.921fb54442d18p-1},
        {1.5, 0x1.f730bd281f69bp-1},
        {-1.0, -0x1.921fb54442d18p-1},
    };
    // Exact equality, so these values must be correctly rounded, not just within one ulp.
    for (const Known& k : known) EXPECT_EQ(arctangent(k.x), k.atan) << k.x;
}

TEST(Arctangent, IsOddAndMonotonic) {
    double previous = arctangent(-1e20);
    // Steps by factors toward zero from -1e20, then up to 1e20; the added 1e-9 carries x across
    // zero, which 0.93 alone would never reach.
    for (double x = -1e20; x < 1e20; x = x < 0 ? x * 0.93 + 1e-9 : x * 1.07 + 1e-9) {
        const double y = arctangent(x);
        EXPECT_EQ(arctangent(-x), -y) << x;
        EXPECT_LE(previous, y) << x;
        previous = y;
    }
}

}  // namespace
}  // namespace vesmarel
