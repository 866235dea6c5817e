// Rooms for the lighting benchmarks, shared by the Google Benchmark program
// (native) and the plain one that also runs in the Windows build.
#pragma once

#include <cstdint>
#include <vector>

#include "project/format/project_format.h"

namespace vesmarel::bench {

inline constexpr int kBenchStatics = 512;
inline constexpr int kBenchLights = 32;

// kBenchLights lights of one type over a 64 x 64 area of kBenchStatics
// statics, sized so that each lights some statics fully, some partly and
// misses the rest.
Project roomWithLights(std::int16_t type);

// The decoded project of a file image; throws when it does not decode.
Project decodedProject(const std::vector<std::uint8_t>& bytes);

}  // namespace vesmarel::bench
