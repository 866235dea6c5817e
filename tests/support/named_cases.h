// Table-driven tests whose cases carry a `name`: GoogleTest shows and names
// each case by it.
#pragma once

#include <ostream>
#include <string>

namespace vesmarel::testing {

template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// For INSTANTIATE_TEST_SUITE_P's name generator.
inline constexpr auto caseName = [](const auto& info) { return std::string(info.param.name); };

}  // namespace vesmarel::testing
