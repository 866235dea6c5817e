#include "lighting/arctangent.h"

#include <array>
#include <cmath>

namespace vesmarel {
namespace {

// The argument is reduced to |t| <= 7/16 around one of four points c, where
// atan(x) = atan(c) + atan(t). atan(c) is held as a leading double plus the
// rounding error of it, so that the sum keeps more than double precision.
struct ReductionPoint {
    double atanHigh;
    double atanLow;
};
constexpr std::array<ReductionPoint, 4> kPoints = {{
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},  // c = 0.5
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},  // c = 1
    {0x1.f730bd281f69bp-1, 0x1.007887af0cbbdp-56},  // c = 1.5
    {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54},  // c = infinity
}};
constexpr int kNoReduction = -1;
constexpr int kAtInfinity = 3;

// Minimax coefficients on |t| <= 7/16 (the classic published set):
// atan(t) = t - t * (c0 t^2 + c1 t^4 + ... + c10 t^22).
constexpr std::array<double, 11> kSeries = {
    0x1.555555555550dp-2, -0x1.999999998ebc4p-3, 0x1.24924920083ffp-3, -0x1.c71c6fe231671p-4,
    0x1.745cdc54c206ep-4, -0x1.3b0f2af749a6dp-4, 0x1.10d66a0d03d51p-4, -0x1.dde2d52defd9ap-5,
    0x1.97b4b24760debp-5, -0x1.2b4442c6a6c2fp-5, 0x1.0ad3ae322da11p-6,
};

// Below this atan(x) rounds to x itself: x^3/3 is under half an ulp of x.
constexpr double kTiny = 0x1p-27;
// From this on atan(x) rounds to pi/2: 1/x is under half an ulp of pi/2.
constexpr double kHuge = 0x1p66;

// c0 t^2 + c1 t^4 + ..., split into even and odd coefficients evaluated in
// powers of t^4, which shortens the chain of dependent operations.
double seriesTail(double t) {
    const double z = t * t;
    const double w = z * z;
    const double even =
        z * (kSeries[0] + w * (kSeries[2] + w * (kSeries[4] + w * (kSeries[6] + w * (kSeries[8] + w * kSeries[10])))));
    const double odd = w * (kSeries[1] + w * (kSeries[3] + w * (kSeries[5] + w * (kSeries[7] + w * kSeries[9]))));
    return even + odd;
}

// Chooses the reduction point for a (0 <= a < 2^66) and replaces a with t.
int reduce(double& a) {
    if (a < 0.4375) return kNoReduction;
    if (a < 0.6875) {
        a = (2.0 * a - 1.0) / (2.0 + a);  // t = (a - 0.5) / (1 + 0.5 a)
        return 0;
    }
    if (a < 1.1875) {
        a = (a - 1.0) / (a + 1.0);
        return 1;
    }
    if (a < 2.4375) {
        a = (a - 1.5) / (1.0 + 1.5 * a);
        return 2;
    }
    a = -1.0 / a;
    return kAtInfinity;
}

// atan(a) for 2^-27 <= a < 2^66.
double positiveArctangent(double a) {
    double t = a;
    const int point = reduce(t);
    const double tail = t * seriesTail(t);
    if (point == kNoReduction) return t - tail;
    const ReductionPoint& p = kPoints[static_cast<std::size_t>(point)];
    return p.atanHigh - ((tail - p.atanLow) - t);
}

}  // namespace

double arctangent(double x) {
    if (std::isnan(x)) return x;
    const double a = std::fabs(x);
    if (a < kTiny) return x;  // zeros and subnormals included
    const double result = a >= kHuge ? kPoints[kAtInfinity].atanHigh : positiveArctangent(a);
    return std::signbit(x) ? -result : result;
}

}  // namespace vesmarel
