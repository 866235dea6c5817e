// Large, realistic projects for benchmarks: a few hundred rooms of the size
// an editor produces, with grids up to 20 x 20 and tens of statics and
// objects of every kind per room.
#pragma once

#include <cstdint>
#include <vector>

namespace vesmarel::bench {

enum class LightMix {
    EveryKind,   // radial, cone, uniform (outside rooms) and non-lighting light codes, plus payload objects
    RadialOnly,  // radial lights only (0x4000 and 0x6000)
};

// The file image of a project of about 250 rooms, 10 to 20 MB. The same seed
// gives the same bytes.
std::vector<std::uint8_t> bigProject(std::uint64_t seed, LightMix mix = LightMix::EveryKind);

// The heaviest room the format holds for the lighting: 32767 statics and
// 32767 cone lights over the same 181 x 181 area, each light's outer range
// reaching across the whole room, so that every pair passes the range test
// and most need both arctangents. One room slot, about 4 MB.
std::vector<std::uint8_t> heavyConeRoom(std::uint64_t seed);

}  // namespace vesmarel::bench
