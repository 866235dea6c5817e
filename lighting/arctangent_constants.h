// The constants of the arctangent, shared by its scalar form and its forms
// over several lanes, which must give the very same bits. Plain arrays: the
// files built for wider instruction sets use no library templates.
#pragma once

namespace vesmarel::arctangent_constants {

// The argument is reduced to |t| <= 7/16 around one of four points c, where
// atan(x) = atan(c) + atan(t). atan(c) is held as a leading double plus the
// rounding error of it, so that the sum keeps more than double precision.
// Points: c = 0.5, 1, 1.5 and infinity.
inline constexpr double kAtanHigh[4] = {0x1.dac670561bb4fp-2, 0x1.921fb54442d18p-1, 0x1.f730bd281f69bp-1,
                                        0x1.921fb54442d18p+0};
inline constexpr double kAtanLow[4] = {0x1.a2b7f222f65e2p-56, 0x1.1a62633145c07p-55, 0x1.007887af0cbbdp-56,
                                       0x1.1a62633145c07p-54};

// Where each reduction point takes over: |x| from 7/16, 11/16, 19/16, 39/16.
inline constexpr double kReductionFrom[4] = {0.4375, 0.6875, 1.1875, 2.4375};

// Minimax coefficients on |t| <= 7/16 (the classic published set):
// atan(t) = t - t * (c0 t^2 + c1 t^4 + ... + c10 t^22).
inline constexpr double kSeries[11] = {
    0x1.555555555550dp-2, -0x1.999999998ebc4p-3, 0x1.24924920083ffp-3, -0x1.c71c6fe231671p-4,
    0x1.745cdc54c206ep-4, -0x1.3b0f2af749a6dp-4, 0x1.10d66a0d03d51p-4, -0x1.dde2d52defd9ap-5,
    0x1.97b4b24760debp-5, -0x1.2b4442c6a6c2fp-5, 0x1.0ad3ae322da11p-6,
};

// Below this atan(x) rounds to x itself: x^3/3 is under half an ulp of x.
inline constexpr double kTiny = 0x1p-27;
// From this on atan(x) rounds to pi/2: 1/x is under half an ulp of pi/2.
inline constexpr double kHuge = 0x1p66;

}  // namespace vesmarel::arctangent_constants
