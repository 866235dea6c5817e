/*
 * Builds the progress sentence from a LightingProgress snapshot: an optional room count, the lit
 * share of statics, and a time-left estimate.
 */
#include "lighting/progress_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "project/format/digit_groups.h"

namespace vesmarel {
namespace {

// "about 6 s left", "about 3 min left": at the pace so far.
std::string timeLeftText(std::uint64_t done, std::uint64_t total, double seconds) {
    // Seconds per static so far times statics still to do: 12 s for 300 of 1,000 gives ceil(12 ×
    // 700 / 300) = 28 s.
    const double left = std::ceil(seconds * static_cast<double>(total - done) / static_cast<double>(done));
    if (left < 90) return "about " + std::to_string(static_cast<long long>(left)) + " s left";
    // From 90 s on, minutes are rounded: 150 s gives round(2.5) = 3 min.
    return "about " + std::to_string(static_cast<long long>(std::round(left / 60))) + " min left";
}

}  // namespace

std::string staticsShareText(const LightingProgress& progress) {
    const std::uint64_t total = progress.staticsToLight;
    // A done count above total is clamped to 100 %, and a total of 0 shows 0 %.
    const std::uint64_t done = std::min<std::uint64_t>(progress.staticsDone, total);
    return std::to_string(total == 0 ? 0 : done * 100 / total) + " % of " + digitGroups(total) + " statics";
}

std::string lightingProgressText(const LightingProgress& progress, double seconds) {
    std::string text;
    const std::uint32_t rooms = progress.roomsToLight;
    if (rooms > 1) {
        const std::uint32_t lit = progress.roomsDone;
        // roomsDone + 1 names the room under way, capped at the room count once all are done.
        text += "room " + std::to_string(std::min(lit + 1, rooms)) + " of " + std::to_string(rooms) + ", ";
    }
    text += staticsShareText(progress);
    const std::uint64_t total = progress.staticsToLight, done = progress.staticsDone;
    // No estimate before any static is lit, once all are, or with no time measured.
    if (done > 0 && done < total && seconds > 0) text += ", " + timeLeftText(done, total, seconds);
    return text;
}

}  // namespace vesmarel
