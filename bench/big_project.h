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

// Projects of 10 to 15 MB whose bytes are mostly of one kind, with lights of
// every kind.
enum class ProjectShape {
    Mixed,        // as bigProject
    GridHeavy,    // 250 rooms of 18 to 22 by 18 to 22 blocks, few statics and lights
    StaticHeavy,  // 250 small rooms of 900 to 1300 statics under 2 to 5 lights
    LightHeavy,   // 700 small rooms of 60 to 110 statics under 55 to 90 lights
};
std::vector<std::uint8_t> shapedProject(std::uint64_t seed, ProjectShape shape);

// The heaviest room the format holds for the lighting: 32767 statics and
// 32767 cone lights over the same 181 x 181 area, each light's outer range
// reaching across the whole room, so that every pair passes the range test
// and most need both arctangents. One room slot, about 4 MB.
std::vector<std::uint8_t> heavyConeRoom(std::uint64_t seed);

}  // namespace vesmarel::bench
