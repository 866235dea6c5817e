/*
 * Chooses how a room's statics appear on a plan at a given scale. Statics are grouped by their
 * exact (x, z) place, and markPixelsFor finds the largest square mark that keeps every two places
 * a gap apart. If marks fit, labelMarks places labels greedily, using BoxIndex (a hash of 64-pixel
 * squares) to reject any label that would cover a mark or an earlier label. If even the smallest
 * mark does not fit, staticsDetail falls back to square cells drawn in their statics' mean colour.
 * drawsLightsWhole separately decides, from the count of radial and cone lights, whether lights
 * are drawn with their reach.
 */
#include "cli/output/picture_detail.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "cli/output/room_svg.h"
#include "cli/text/text.h"

namespace vesmarel::cli {

namespace {

// Marks keep this many pixels between them.
constexpr double kMarkGap = 2;
// Each character of a label is taken as this share of its size: more than
// a sans-serif digit needs.
constexpr double kLabelCharacterWidth = 0.6;

using Place = std::pair<std::int16_t, std::int16_t>;  // x, z

// Boxes on the plan, found by the squares of kBucketPixels they touch.
class BoxIndex {
public:
    // Whether `box` overlaps a box added before.
    bool overlaps(const LabelBox& box) const {
        bool found = false;
        forBuckets(box, [&](std::int64_t key) {
            const auto it = buckets_.find(key);
            if (it == buckets_.end()) return;
            for (const std::size_t i : it->second) found = found || meet(box, boxes_[i]);
        });
        return found;
    }

    void add(const LabelBox& box) {
        const std::size_t i = boxes_.size();
        boxes_.push_back(box);
        forBuckets(box, [&](std::int64_t key) { buckets_[key].push_back(i); });
    }

private:
    static constexpr double kBucketPixels = 64;

    // The comparisons are strict, so boxes that only share an edge do not meet: a box with left 0
    // and width 10 does not meet one with left 10.
    static bool meet(const LabelBox& a, const LabelBox& b) {
        return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
               b.top < a.top + a.height;
    }

    template <class F>
    static void forBuckets(const LabelBox& box, F f) {
        // floor, not truncation, sends negative coordinates to negative buckets, so top -1 falls
        // in row -1, not row 0. Both end rows and end columns are included, so a box with top 60
        // and height 10 is filed in rows 0 and 1.
        const auto first = [](double v) { return static_cast<std::int64_t>(std::floor(v / kBucketPixels)); };
        for (std::int64_t row = first(box.top); row <= first(box.top + box.height); ++row) {
            for (std::int64_t column = first(box.left); column <= first(box.left + box.width); ++column)
                f(row * (std::int64_t{1} << 32) + column);
        }
    }

    std::vector<LabelBox> boxes_;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> buckets_;
};

// The statics at each place, in place order.
std::map<Place, std::vector<std::uint32_t>> placesOf(const Room& room) {
    // The map is keyed by (x, z), so it runs by x, then z. Indices are pushed in rising order, so
    // each list is ascending and its first entry is its lowest static.
    std::map<Place, std::vector<std::uint32_t>> places;
    for (std::size_t i = 0; i < room.statics.size(); ++i)
        places[{room.statics[i].x, room.statics[i].z}].push_back(static_cast<std::uint32_t>(i));
    return places;
}

// The largest mark that keeps every two places apart, or 0 when they lie
// closer than the smallest mark allows.
double markPixelsFor(const std::map<Place, std::vector<std::uint32_t>>& places, double pixelsPerUnit) {
    // Places closer than the largest mark and its gap share or neighbour a bucket.
    const double reach = kLargestMarkPixels + kMarkGap;
    // Buckets are reach pixels wide, so any two places nearer than reach on both axes land in the
    // same or adjacent buckets, and the 3×3 search below finds every such pair.
    const auto bucket = [&](std::int16_t v) {
        return static_cast<std::int64_t>(std::floor(v * pixelsPerUnit / reach));
    };
    std::unordered_map<std::int64_t, std::vector<Place>> buckets;
    const auto key = [](std::int64_t column, std::int64_t row) { return row * (std::int64_t{1} << 32) + column; };
    double closest = reach;
    for (const auto& [place, statics] : places) {
        const std::int64_t column = bucket(place.first), row = bucket(place.second);
        for (std::int64_t r = row - 1; r <= row + 1; ++r) {
            for (std::int64_t c = column - 1; c <= column + 1; ++c) {
                const auto it = buckets.find(key(c, r));
                if (it == buckets.end()) continue;
                for (const Place& other : it->second) {
                    // The distance is the larger of the two axis gaps, which is the one that
                    // decides whether two square marks meet.
                    const double apart =
                        std::max(std::abs(place.first - other.first), std::abs(place.second - other.second)) *
                        pixelsPerUnit;
                    closest = std::min(closest, apart);
                }
            }
        }
        // Too close for the smallest mark: no need to look further.
        if (closest < kSmallestMarkPixels + kMarkGap) return 0;
        // A place is filed only after its own search, so it is never compared with itself.
        buckets[key(column, row)].push_back(place);
    }
    // At 0.5 pixels per unit, places 20 units apart are 10 pixels apart; 10 is not below 8 + 2, so
    // the mark is min(24, floor(10 - 2)) = 8. At 15 units apart, 7.5 pixels is below 10, so the
    // result is 0.
    return std::min(kLargestMarkPixels, std::floor(closest - kMarkGap));
}

LabelBox markBox(const StaticMark& mark, double markPixels, double pixelsPerUnit) {
    return {mark.x * pixelsPerUnit - markPixels / 2, mark.z * pixelsPerUnit - markPixels / 2, markPixels, markPixels};
}

// Labels the marks whose label overlaps no other mark and no label given
// before, the lowest static indices first.
void labelMarks(std::vector<StaticMark>& marks, double markPixels, double pixelsPerUnit,
                const std::vector<bool>* changed) {
    BoxIndex taken;
    // Every mark is added before any label, so a label may cover no mark, including marks that
    // come later in the order.
    for (const StaticMark& mark : marks) taken.add(markBox(mark, markPixels, pixelsPerUnit));
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const auto& statics = marks[i].statics;
        // When changed is given, only marks that hold at least one changed static are candidates
        // for a label.
        if (changed == nullptr ||
            std::any_of(statics.begin(), statics.end(), [changed](std::uint32_t s) { return (*changed)[s]; }))
            order.push_back(i);
    }
    // Each static belongs to one place, so the first indices all differ and the order is strict.
    std::sort(order.begin(), order.end(),
              [&marks](std::size_t a, std::size_t b) { return marks[a].statics[0] < marks[b].statics[0]; });
    for (const std::size_t i : order) {
        StaticMark& mark = marks[i];
        LabelBox box = labelBox(markPixels, columnWidth(markLabel(mark)));
        box.left += mark.x * pixelsPerUnit;
        box.top += mark.z * pixelsPerUnit;
        // A label starts right of its own mark.
        if (taken.overlaps(box)) continue;
        // A taken label blocks later ones, so the lower static indices win contested space.
        taken.add(box);
        mark.labelled = true;
    }
}

// Sums of the statics' 8-bit channels, for their mean colour.
struct ColourSum {
    std::uint32_t count = 0;
    std::uint64_t channels[3] = {};

    void add(std::uint16_t colour) {
        const std::uint32_t rgb = rgbOf15BitColour(colour);
        ++count;
        // c = 0, 1, 2 shifts by 16, 8, 0, which picks red, green and blue out of 0xRRGGBB.
        for (int c = 0; c < 3; ++c) channels[c] += rgb >> (16 - 8 * c) & 0xFF;
    }
    // Each channel rounded to the nearest.
    std::uint32_t mean() const {
        std::uint32_t rgb = 0;
        // Adding count / 2 rounds to the nearest: a channel sum of 5 over 2 statics gives (5 + 1)
        // / 2 = 3. Every caller here adds at least one colour first, so count is not zero.
        for (int c = 0; c < 3; ++c) rgb = rgb << 8 | static_cast<std::uint32_t>((channels[c] + count / 2) / count);
        return rgb;
    }
};

std::int32_t cellOf(std::int16_t v, std::int32_t cellUnits) {
    // floor keeps negative coordinates in cells below zero: -1 with 10-unit cells is cell -1,
    // where integer division would give 0.
    return static_cast<std::int32_t>(std::floor(static_cast<double>(v) / cellUnits));
}

std::vector<StaticCell> cellsOf(const Room& room, std::int32_t cellUnits, const std::vector<bool>* changed) {
    struct Sum {
        ColourSum colour;
        std::uint32_t changed = 0;
    };
    std::map<std::pair<std::int32_t, std::int32_t>, Sum> sums;  // by row, then column
    for (std::size_t i = 0; i < room.statics.size(); ++i) {
        const RoomStatic& s = room.statics[i];
        // The key is row first, so the map's order is the cells' row-then-column order.
        Sum& sum = sums[{cellOf(s.z, cellUnits), cellOf(s.x, cellUnits)}];
        sum.colour.add(s.colour);
        sum.changed += changed != nullptr && (*changed)[i] ? 1 : 0;
    }
    std::vector<StaticCell> cells;
    cells.reserve(sums.size());
    for (const auto& [at, sum] : sums)
        cells.push_back({at.second, at.first, sum.colour.count, sum.changed, sum.colour.mean()});
    return cells;
}

}  // namespace

LabelBox labelBox(double markPixels, std::size_t characters) {
    // The text's baseline is a pixel above the mark.
    const double rim = kLabelRimPixels;
    // A 24-pixel mark with a 3-character label gives left 12 + 2 - 1.5 = 12.5, top -12 - 1 - 10 -
    // 1.5 = -24.5, width 3 × 10 × 0.6 + 3 = 21 and height 13.
    return {markPixels / 2 + 2 - rim, -markPixels / 2 - 1 - kLabelFontPixels - rim,
            static_cast<double>(characters) * kLabelFontPixels * kLabelCharacterWidth + 2 * rim,
            kLabelFontPixels + 2 * rim};
}

std::string markLabel(const StaticMark& mark) {
    return mark.statics.size() == 1 ? std::to_string(mark.statics[0]) : "\u00D7" + std::to_string(mark.statics.size());
}

StaticsDetail staticsDetail(const Room& room, double pixelsPerUnit, const std::vector<bool>* changed) {
    StaticsDetail detail;
    // With no statics, markPixels stays 0 and both lists stay empty.
    if (room.statics.empty()) return detail;
    const std::map<Place, std::vector<std::uint32_t>> places = placesOf(room);
    detail.markPixels = markPixelsFor(places, pixelsPerUnit);
    if (detail.markPixels > 0) {
        detail.marks.reserve(places.size());
        for (const auto& [place, statics] : places) {
            ColourSum colour;
            for (const std::uint32_t i : statics) colour.add(room.statics[i].colour);
            detail.marks.push_back({place.first, place.second, statics, colour.mean()});
        }
        labelMarks(detail.marks, detail.markPixels, pixelsPerUnit, changed);
        return detail;
    }
    // The cell side is the smallest whole number of units spanning 5 pixels, and at least 1: at
    // 0.25 pixels per unit that is 20 units, at 10 pixels per unit it is 1.
    detail.cellUnits = static_cast<std::int32_t>(std::max(1.0, std::ceil(kSmallestCellPixels / pixelsPerUnit)));
    detail.cells = cellsOf(room, detail.cellUnits, changed);
    return detail;
}

bool drawsLightsWhole(const Room& room) {
    // Uniform lights and other objects are not counted; up to 48 radial and cone lights are still
    // drawn whole.
    const auto placed = std::count_if(room.objects.begin(), room.objects.end(), [](const RoomObject& o) {
        const LightKind kind = lightKind(o.type);
        return kind == LightKind::Radial || kind == LightKind::Cone;
    });
    return static_cast<std::size_t>(placed) <= kMostLightsDrawnWhole;
}

}  // namespace vesmarel::cli
