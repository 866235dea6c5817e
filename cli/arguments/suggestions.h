// "did you mean ...?": the words nearest to one that names nothing, for
// commands, options and room names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesmarel::cli {

// The candidates nearest to `typed`, all equally near, in the candidates'
// order, at most `most`. ASCII letters are compared without case. A
// candidate is near when it equals `typed` but for case, holds it
// (three characters or more), or is within an edit distance (a character
// added, dropped, changed, or two swapped) of a third of its length, at least 1.
std::vector<std::string> nearestWords(std::string_view typed, const std::vector<std::string>& candidates,
                                      std::size_t most = 3);

// "did you mean 'light'?", "did you mean 'Hall' or 'Hull'?": each word
// quoted as messages quote names; empty for no words.
std::string didYouMean(const std::vector<std::string>& words);

}  // namespace vesmarel::cli
