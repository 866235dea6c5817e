/*
 * Finds the candidates closest to a word that matched nothing and phrases them as a "did you mean"
 * clause. nearestWords lowercases ASCII letters on both sides, scores each candidate by edit
 * distance, lets a candidate that contains the word count as distance 1, and keeps only those tied
 * for the smallest distance within the allowance. didYouMean joins the chosen words into one
 * quoted English list.
 */
#include "cli/arguments/suggestions.h"

#include <algorithm>

#include "project/files/file_io.h"

namespace vesmarel::cli {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Edits that turn `a` into `b`: a character added, dropped or changed, or
// two neighbours swapped ("lihgt" is one from "light").
std::size_t editDistance(std::string_view a, std::string_view b) {
    const std::size_t width = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * width);
    const auto at = [&d, width](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
    for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(a.size(), b.size());
}

}  // namespace

std::vector<std::string> nearestWords(std::string_view typed, const std::vector<std::string>& candidates,
                                      std::size_t most) {
    const std::string word = lowered(typed);
    // A third of the word's length, at least 1: "gallery" allows 2 edits, "r1" allows 1.
    const std::size_t allowed = std::max<std::size_t>(1, word.size() / 3);
    std::vector<std::pair<std::size_t, std::size_t>> near;  // distance, candidate
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string candidate = lowered(candidates[i]);
        std::size_t distance = editDistance(word, candidate);
        // Three characters or more found inside a candidate count as one edit, so "hall" reaches
        // "hall east" despite its added characters.
        if (word.size() >= 3 && candidate.find(word) != std::string::npos)
            distance = std::min<std::size_t>(distance, 1);
        if (distance <= allowed) near.emplace_back(distance, i);
    }
    // Stable, so equally near candidates keep their given order.
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Only the nearest: "r1" for "R1", not "r0" and "r2" beside it.
    std::vector<std::string> words;
    for (std::size_t k = 0; k < near.size() && words.size() < most && near[k].first == near[0].first; ++k)
        words.push_back(candidates[near[k].second]);
    return words;
}

std::string didYouMean(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    std::string text = "did you mean ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Commas between words and "or" before the last: "'a', 'b' or 'c'".
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += quotedName(words[i]);
    }
    return text + "?";
}

}  // namespace vesmarel::cli
