// The example project shipped in examples/example.prj.
#pragma once

#include <cstdint>
#include <vector>

namespace vesmarel::examples {

// A handful of named rooms, one empty slot, three outside rooms with uniform
// lights, and radial and cone lights near statics, so that lighting visibly
// changes colours.
std::vector<std::uint8_t> exampleProject();

}  // namespace vesmarel::examples
