/*
 * Matches file-name wildcards the way a Unix shell would, for Windows where the command line
 * arrives unexpanded. expandWildcards looks only at the part after the last slash; matchesOf lists
 * that folder, filters the names through wildcardMatch, sorts them and puts the typed folder text
 * back in front. An argument with no wildcard, or one that matches nothing, passes through
 * unchanged.
 */
#include "cli/arguments/wildcards.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vesmarel::cli {

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

#ifdef _WIN32

// The names in the folder of `pattern` that its file-name part matches.
std::vector<std::string> matchesOf(const std::string& pattern, std::size_t nameStart) {
    // Lists everything in the folder and filters with wildcardMatch, so matching follows this
    // file's rules rather than the system's.
    const std::string folder = pattern.substr(0, nameStart);
    const std::string namePattern = pattern.substr(nameStart);
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    // An unreadable folder gives no matches, and the caller then keeps the argument as typed.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name.starts_with('.') && !namePattern.starts_with('.')) continue;
        if (wildcardMatch(namePattern, name)) names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Names are sorted before the folder is prepended, and the folder keeps the text the user
    // typed.
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = folder + name;
    return names;
}

#endif

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    // Greedy matching with one backtrack point: the last '*' seen.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    // Example, "r*m" against "room": 'r' matches, '*' saves resume 1, 'm' fails against 'o' twice,
    // each time resuming one character later, then matches the final 'm'.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || folded(pattern[p]) == folded(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> expandWildcards(const std::vector<std::string>& args) {
#ifdef _WIN32
    std::vector<std::string> expanded;
    for (const std::string& arg : args) {
        const std::size_t slash = arg.find_last_of("/\\");
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        // Wildcards in the folder part are not expanded; only the file name is searched.
        const std::vector<std::string> matches = arg.find_first_of("*?", nameStart) == std::string::npos
                                                     ? std::vector<std::string>{}
                                                     : matchesOf(arg, nameStart);
        if (matches.empty()) {
            expanded.push_back(arg);
        } else {
            expanded.insert(expanded.end(), matches.begin(), matches.end());
        }
    }
    return expanded;
#else
    return args;
#endif
}

}  // namespace vesmarel::cli
