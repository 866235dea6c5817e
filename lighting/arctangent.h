// A one-argument arctangent that gives the same bits on every platform.
#pragma once

namespace vesmarel {

// atan(x) in radians, from -pi/2 to pi/2, within 1 ulp. Built from IEEE
// double addition, subtraction, multiplication and division only, because
// C libraries' atan differ from each other in the last bit. Keeps the sign of
// zero, returns tiny and subnormal x unchanged, +-pi/2 for infinities and NaN
// for NaN.
double arctangent(double x);

}  // namespace vesmarel
