#include "lighting/arctangent.h"

#include <cmath>

#include "lighting/arctangent_constants.h"

namespace vesmarel {
namespace {

using namespace arctangent_constants;

constexpr int kNoReduction = -1;
constexpr int kAtInfinity = 3;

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
    if (a < kReductionFrom[0]) return kNoReduction;
    if (a < kReductionFrom[1]) {
        a = (2.0 * a - 1.0) / (2.0 + a);  // t = (a - 0.5) / (1 + 0.5 a)
        return 0;
    }
    if (a < kReductionFrom[2]) {
        a = (a - 1.0) / (a + 1.0);
        return 1;
    }
    if (a < kReductionFrom[3]) {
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
    return kAtanHigh[point] - ((tail - kAtanLow[point]) - t);
}

}  // namespace

double arctangent(double x) {
    if (std::isnan(x)) return x;
    const double a = std::fabs(x);
    if (a < kTiny) return x;  // zeros and subnormals included
    const double result = a >= kHuge ? kAtanHigh[kAtInfinity] : positiveArctangent(a);
    return std::signbit(x) ? -result : result;
}

}  // namespace vesmarel
