// Units of the values that a project stores for its lights. Plain constants
// with no library types, so that code built for other instruction sets may
// include them too.
#pragma once

namespace vesmarel {

inline constexpr double kSubUnit = 0.0009765625;           // 1/1024 of a static unit: a light's y, radii and ranges
inline constexpr double kIntensityUnit = 0.0001220703125;  // 1/8192: intensity 8192 stands for 1.0
// The lighting's angles are in degrees of its own: 180/3.145193 of them make
// a radian, where a true degree would take 180/pi.
inline constexpr double kDegreesPerRadian = 57.230192233036256;
inline constexpr double kFullTurn = 360.0;

}  // namespace vesmarel
