// Wildcards in file arguments. A Unix shell expands them before the program
// starts; the Windows command line leaves that to the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesmarel::cli {

// On Windows, replaces each argument whose file name (the part after the last
// '/' or '\') holds '*' or '?' by the matching names in its folder, sorted,
// as a Unix shell would: names starting with '.' match only a pattern that
// starts with '.', and a pattern that matches nothing stays as it is.
// Elsewhere returns the arguments unchanged.
std::vector<std::string> expandWildcards(const std::vector<std::string>& args);

// Whether `name` matches `pattern`: '*' any run of characters, '?' any one
// character, ASCII letters compared without case, as Windows names are.
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace vesmarel::cli
