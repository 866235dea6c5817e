// Random projects for the lighting's property and cross-build tests.
#pragma once

#include <cstdint>

#include "builder/project_builder.h"

namespace vesmarel::testing {

// `rooms` room slots (a few of them empty), each with up to `mostStatics`
// statics: statics of every kind near and far
// from lights of every kind and from other objects, with ordinary field
// values and odd ones (NaN, infinities, subnormals, negative and huge values,
// positions at the ends of their ranges). The same seed gives the same bytes
// on every platform.
build::ProjectBuilder randomLitProject(std::uint64_t seed, int rooms, int mostStatics = 24);

}  // namespace vesmarel::testing
