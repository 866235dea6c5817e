// Counts as people read them: "32,767", "1,819,307,361". Every message and
// summary writes its counts through this one function.
#pragma once

#include <cstdint>
#include <string>

namespace vesmarel {

inline std::string digitGroups(std::uint64_t n) {
    std::string text = std::to_string(n);
    for (std::size_t at = text.size(); at > 3; at -= 3) text.insert(at - 3, ",");
    return text;
}

}  // namespace vesmarel
