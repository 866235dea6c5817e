// Counts as people read them: "32,767", "1,819,307,361", "1 room", "2
// rooms". Every message and summary writes its counts through these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesmarel {

inline std::string digitGroups(std::uint64_t n) {
    std::string text = std::to_string(n);
    for (std::size_t at = text.size(); at > 3; at -= 3) text.insert(at - 3, ",");
    return text;
}

// The word for `n` things: `one` for 1, `many` for any other count.
inline std::string_view plural(std::uint64_t n, std::string_view one, std::string_view many) {
    return n == 1 ? one : many;
}

// "1 room", "2 rooms", "32,767 statics".
inline std::string countOf(std::uint64_t n, std::string_view one, std::string_view many) {
    return digitGroups(n) + " " + std::string(plural(n, one, many));
}

}  // namespace vesmarel
