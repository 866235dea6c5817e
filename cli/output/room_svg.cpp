/*
 * Draws one room as a plan seen from above, as SVG text. SvgWriter's constructor settles the area
 * drawn: the grid, statics and light centres, optionally joined with a second room so both share
 * one scale, widened by the lights' reach but by no more than half the room's span on each side.
 * From that area and the wrapped heading it builds a Plan that maps static units to pixels, and it
 * indexes the colour changes by static index. document() then writes the heading, a clipped layer
 * holding the grid and the lights (drawn whole, or as dots), a dashed edge where reach was cut,
 * the static marks or cells, the axes and a wrapped legend. When planFrom is set, the layer is not
 * drawn again but reused from another picture by id.
 */
#include "cli/output/room_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "cli/output/picture_detail.h"
#include "cli/output/room_summary.h"
#include "cli/text/text.h"
#include "project/format/colour15.h"

namespace vesmarel::cli {

namespace {

constexpr double kMargin = 32;
constexpr double kHeadingLine = 22;
constexpr double kLegendLine = 20;
constexpr double kFontSize = 13;
constexpr double kHeadingFontSize = 16;
// Text is wrapped as if every character took this share of the font size,
// more than the average letter of a sans-serif face needs.
constexpr double kCharacterWidth = 0.6;
// A light's reach widens the plan by at most this share of the room's own
// extent on each side; what reaches further is cut at a dashed edge.
constexpr double kLargestReach = 0.5;
// Beyond this a circle or wedge covers the whole picture anyway; the cap
// keeps numbers in the file readable whatever a float field holds.
constexpr double kLargestRadiusPixels = 100000;
// Grid lines are drawn while blocks stay this many pixels apart.
constexpr double kSmallestBlockPixels = 4;

const char* const kBackground = "#1b1b1b";
const char* const kFloor = "#2b2b2b";
const char* const kGridLine = "#3c3c3c";
const char* const kOutline = "#a0a0a0";
const char* const kInk = "#e8e8e8";
const char* const kFaintInk = "#a8a8a8";

// How statics and their numbers look: a thin light outline keeps a dark
// static visible on the dark floor and leaves most of a mark to its colour,
// and a dark rim keeps a number readable over anything.
const char* const kStyle =
    ".static{stroke:#e8e8e8;stroke-width:1}"
    ".static.changed{stroke:#ffcc00;stroke-width:1.5}"
    ".number{font-size:10px;fill:#ffffff;stroke:#000000;stroke-width:3px;paint-order:stroke;"
    "stroke-linejoin:round}";

std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    std::string s = buffer;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// The first byte becomes the highest: (255, 128, 0) gives 0xFF8000.
std::uint32_t rgbOfBytes(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
    return std::uint32_t{c0} << 16 | std::uint32_t{c1} << 8 | c2;
}

std::string byteTriple(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
    return "(" + std::to_string(c0) + ", " + std::to_string(c1) + ", " + std::to_string(c2) + ")";
}

// The stored value, followed by that value times kIntensityUnit.
std::string intensityText(std::int16_t intensity) {
    return std::to_string(intensity) + " (" + number(intensity * kIntensityUnit) + ")";
}

// "0x4210 (16, 16, 16), RGB #848484".
std::string colourWithRgb(std::uint16_t colour) {
    return staticColourText(colour) + ", RGB " + hexColour(rgbOf15BitColour(colour));
}

// `text` cut at spaces into lines of at most `width` pixels in a font of
// `fontSize`; a word longer than a line is cut where the line ends.
std::vector<std::string> wrappedLines(const std::string& text, double width, double fontSize) {
    // The number of characters that fit, assuming each one is kCharacterWidth of the font size,
    // never fewer than 8. For example, 536 pixels at size 13 gives 536 / 7.8 = 68.7, so 68 per
    // line.
    const auto perLine = static_cast<std::size_t>(std::max(8.0, width / (fontSize * kCharacterWidth)));
    std::vector<std::string> lines;
    std::string line;
    std::size_t lineColumns = 0, start = 0;
    while (start < text.size()) {
        // find gives npos after the last space, and min clamps that to the end of the text; start
        // then moves past the end and the loop stops. Two spaces in a row give an empty word,
        // which still adds a separating space.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        std::string word = text.substr(start, end - start);
        start = end + 1;
        // A word wider than a whole line is split into full-line pieces. Each piece gets a line of
        // its own, and the remainder goes on as an ordinary word.
        while (columnWidth(word) > perLine) {
            // Cut after perLine code points, never inside one.
            std::size_t cut = 0;
            for (std::size_t points = 0; cut < word.size() && points < perLine; ++points) {
                // Steps over the lead byte, then over any UTF-8 continuation bytes (10xxxxxx), so
                // a piece never ends in the middle of a code point.
                do ++cut;
                while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80);
            }
            // Whatever was already on the line goes out first, so the pieces start on fresh lines.
            if (!line.empty()) lines.push_back(std::exchange(line, {}));
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
            lineColumns = 0;
        }
        const std::size_t columns = columnWidth(word);
        // The 1 is the space that would join the word to the line.
        if (!line.empty() && lineColumns + 1 + columns > perLine) {
            lines.push_back(std::exchange(line, {}));
            lineColumns = 0;
        }
        if (!line.empty()) {
            line += ' ';
            ++lineColumns;
        }
        line += word;
        lineColumns += columns;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Usable radius in static units of a stored 1/1024-unit value, if any.
bool radiusOf(float stored, double& radius) {
    // NaN, infinity, zero and negative values are all rejected, so an unusable field draws
    // nothing. The caller's radius is written in every case.
    radius = stored * kSubUnit;
    return std::isfinite(radius) && radius > 0;
}

// A range of horizontal directions seen from a light, in degrees from +x
// towards +z, less than 180 wide.
struct Sector {
    double from;
    double to;
};

// The lighting measures a static's direction as h = atan(dz / dx) scaled by
// kDegreesPerRadian: a static and its mirror image through the light
// get the same h, and h is moved into [0, 90) or (270, 360) with no
// wrap-around. Returns the true directions whose h the cone test accepts,
// yaw - halfAngle < h < yaw + halfAngle.
std::vector<Sector> coneSectors(double yaw, double halfAngle) {
    // The ratio of the lighting's angle scale to true degrees, so h = shrink × true angle. When
    // kDegreesPerRadian is 180/π, shrink is 1 and the sectors are exactly the accepted h ranges.
    const double shrink = kDegreesPerRadian / (180 / std::numbers::pi);
    const double low = yaw - halfAngle, high = yaw + halfAngle;
    std::vector<Sector> sectors;
    // A half-angle of zero or below gives no sector.
    if (!(low < high)) return sectors;  // also NaN, which no static passes
    // h only ever lies in these two bands, so the accepted range is cut against each of them. For
    // example, yaw 80 with half-angle 20 gives 60..100, which keeps 60..90 from the first band and
    // nothing from the second.
    for (const auto& [bandLow, bandHigh] : {std::pair{0.0, 90.0}, std::pair{270.0, 360.0}}) {
        const double a = std::max(low, bandLow), b = std::min(high, bandHigh);
        if (!(a < b)) continue;
        // h below 180 is the direction shrunk; h above 180 is 360 minus the
        // shrunk clockwise angle.
        const auto direction = [&](double h) { return h < 180 ? h / shrink : 360 - (360 - h) / shrink; };
        const Sector s{direction(a), direction(b)};
        sectors.push_back(s);
        // The mirror image through the light has the same h, so the opposite sector passes too.
        // With shrink 1, the example above also yields 240..270.
        sectors.push_back({s.from + 180, s.to + 180});
    }
    return sectors;
}

// Starts at (0, 0), so the origin, which is the grid's corner, is always inside.
struct Extent {
    double minX = 0, minZ = 0, maxX = 0, maxZ = 0;
    void include(double x, double z) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    }
    void include(const Extent& e) {
        include(e.minX, e.minZ);
        include(e.maxX, e.maxZ);
    }
    // Never below 1, so Plan's scale stays finite even when everything sits at one point.
    double span() const { return std::max({maxX - minX, maxZ - minZ, 1.0}); }
};

// The absolute grid size is used, so a negative stored width or depth draws as the positive one.
double gridWidthUnits(const Room& room) { return std::abs(room.gridWidth) * kStaticUnitsPerBlock; }
double gridDepthUnits(const Room& room) { return std::abs(room.gridDepth) * kStaticUnitsPerBlock; }

// Only radial and cone lights have a place on the plan; uniform lights appear in the legend only.
bool isPlaced(const RoomObject& o) {
    const LightKind kind = lightKind(o.type);
    return kind == LightKind::Radial || kind == LightKind::Cone;
}

// How far a radial or cone light's drawn areas reach from its centre.
double reachOf(const RoomObject& o) {
    double reach = 0;
    // A radial light reaches as far as its outer radius, a cone light as far as its outer range.
    const float stored = lightKind(o.type) == LightKind::Radial ? o.light.outer.value() : o.light.outerRange.value();
    return radiusOf(stored, reach) ? reach : 0;
}

// The grid, every static and the centre of every radial or cone light.
Extent roomExtent(const Room& room) {
    Extent e;
    // The far corner of the grid; together with the origin, this covers the whole grid.
    e.include(gridWidthUnits(room), gridDepthUnits(room));
    for (const RoomStatic& s : room.statics) e.include(s.x, s.z);
    for (const RoomObject& o : room.objects) {
        if (isPlaced(o)) e.include(o.light.x, o.light.z);
    }
    return e;
}

// The room widened by its lights' reach, up to the largest reach drawn; a
// light drawn as a dot shows no reach.
Extent reachExtent(const Room& room, const Extent& limit) {
    Extent e = limit;
    // When the lights are drawn as dots, their reach does not widen the picture.
    if (!drawsLightsWhole(room)) return e;
    for (const RoomObject& o : room.objects) {
        const double reach = reachOf(o);
        if (!isPlaced(o) || reach <= 0) continue;
        e.include(o.light.x - reach, o.light.z - reach);
        e.include(o.light.x + reach, o.light.z + reach);
    }
    return e;
}

// Maps static units to picture pixels below a heading `top` pixels high.
class Plan {
public:
    // The longer side of the extent takes `pixels`, and the other side keeps the proportion. For
    // example, an extent of 1024 by 512 units at 512 pixels gives scale 0.5 and a plan of 512 ×
    // 256 pixels.
    Plan(const Extent& e, double pixels, double top)
        : minX_(e.minX), minZ_(e.minZ), top_(top), scale_(pixels / e.span()) {
        width_ = (e.maxX - e.minX) * scale_;
        height_ = (e.maxZ - e.minZ) * scale_;
    }
    double x(double units) const { return kMargin + (units - minX_) * scale_; }
    double y(double units) const { return top_ + (units - minZ_) * scale_; }
    // Capped at kLargestRadiusPixels, so a huge stored radius still prints as a short number.
    double length(double units) const { return std::min(units * scale_, kLargestRadiusPixels); }
    double scale() const { return scale_; }
    double width() const { return width_; }
    double height() const { return height_; }
    double top() const { return top_; }

private:
    double minX_, minZ_, top_, scale_, width_ = 0, height_ = 0;
};

// How a light's areas are drawn: outlined in its colour and filled with it,
// or filled black when a negative intensity makes it darken.
struct Paint {
    std::string stroke;
    std::string fill;
};

// The outline always has the light's colour; only the fill turns black when the intensity is below
// zero.
Paint paintOf(const LightPart& l) {
    const std::string colour = hexColour(rgbOfBytes(l.colour[0], l.colour[1], l.colour[2]));
    return {colour, l.intensity < 0 ? "#000000" : colour};
}

// A legend entry: a colour swatch (or none) and its text.
struct LegendLine {
    std::string swatch;
    std::string text;
};

// One line of the legend as drawn.
struct LegendRow {
    std::string swatch;
    double indent = 0;
    std::string text;
};

std::size_t countKind(const Room& room, LightKind kind) {
    return static_cast<std::size_t>(std::count_if(room.objects.begin(), room.objects.end(),
                                                  [kind](const RoomObject& o) { return lightKind(o.type) == kind; }));
}

class SvgWriter {
public:
    SvgWriter(const Room& room, std::int32_t index, const PictureOptions& options)
        : room_(room), index_(index), options_(options), width_(options.planPixels + 2 * kMargin) {
        Extent own = roomExtent(room);
        // Including the other room makes both pictures cover the same area at the same scale, so
        // they can stand side by side.
        if (options.sameScaleAs != nullptr) own.include(roomExtent(*options.sameScaleAs));
        Extent limit = own;
        // The limit is the room widened by half its span on each side. For example, a room of
        // 0..1000 on both axes gets a limit of -500..1500.
        const double widening = own.span() * kLargestReach;
        limit.include(own.minX - widening, own.minZ - widening);
        limit.include(own.maxX + widening, own.maxZ + widening);
        Extent reach = reachExtent(room, own);
        if (options.sameScaleAs != nullptr) reach.include(reachExtent(*options.sameScaleAs, own));
        // For example, with that limit, a light at x 900 that reaches 800 units gets to 1700, past
        // 1500, so the picture is marked as cut.
        cut_ = reach.minX < limit.minX || reach.minZ < limit.minZ || reach.maxX > limit.maxX || reach.maxZ > limit.maxZ;
        // The reach, clamped to the limit; this is the area the Plan actually shows.
        const Extent drawn{std::max(reach.minX, limit.minX), std::max(reach.minZ, limit.minZ),
                           std::min(reach.maxX, limit.maxX), std::min(reach.maxZ, limit.maxZ)};
        headingLines_ = wrappedLines(heading(), width_ - 2 * kMargin, kHeadingFontSize);
        subheadingLines_ = wrappedLines(subheading(), width_ - 2 * kMargin, kFontSize);
        // The plan starts below the margin, one 22-pixel line for each heading and subheading
        // line, and a 16-pixel gap.
        const double top =
            kMargin + kHeadingLine * static_cast<double>(headingLines_.size() + subheadingLines_.size()) + 16;
        plan_.emplace(drawn, options.planPixels, top);
        // Without changes, both tables stay empty, so changeOf finds nothing.
        if (options.changes != nullptr) {
            changes_.resize(room.statics.size(), nullptr);
            changed_.resize(room.statics.size(), false);
            for (const StaticColourChange& c : *options.changes) {
                // A change whose index is outside the room's statics is ignored. When two changes
                // share an index, the later one wins.
                if (c.index >= changes_.size()) continue;
                changes_[c.index] = &c;
                changed_[c.index] = true;
            }
        }
        // The changed flags are passed only when changes were given, so an unchanged picture is
        // not told that every static is unchanged.
        detail_ = staticsDetail(room, plan_->scale(), options.changes != nullptr ? &changed_ : nullptr);
    }

    std::string document() {
        const Plan& plan = *plan_;
        const std::vector<LegendRow> legend = options_.legend ? legendRows() : std::vector<LegendRow>{};
        // The legend starts one margin below the plan, and the picture's height grows by 20 pixels
        // for each legend row.
        const double legendTop = plan.top() + plan.height() + kMargin;
        const double height = legendTop + kLegendLine * static_cast<double>(legend.size()) + kMargin / 2;

        // The XML declaration and the style sheet are written only for a standalone file; an
        // embedded picture depends on pictureStyle() being supplied around it.
        if (options_.standalone) out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(width_) << "\" height=\""
             << number(height) << "\" viewBox=\"0 0 " << number(width_) << ' ' << number(height)
             << "\" font-family=\"sans-serif\" font-size=\"" << number(kFontSize) << "\">\n"
             << "<title>" << xmlEscape(heading()) << "</title>\n";
        if (options_.standalone) out_ << "<style>" << kStyle << "</style>\n";
        out_ << "<rect width=\"" << number(width_) << "\" height=\"" << number(height) << "\" fill=\"" << kBackground
             << "\"/>\n";
        double y = kMargin;
        for (const std::string& line : headingLines_) {
            text(kMargin, y, line, kInk, kHeadingFontSize);
            y += kHeadingLine;
        }
        for (const std::string& line : subheadingLines_) {
            text(kMargin, y, line, kFaintInk, 0);
            y += kHeadingLine;
        }
        // The ids carry idPrefix, so several pictures on one page do not clash.
        const std::string clip = options_.idPrefix + "plan";
        out_ << "<defs><clipPath id=\"" << clip << "\"><rect x=\"" << number(kMargin) << "\" y=\"" << number(plan.top())
             << "\" width=\"" << number(plan.width()) << "\" height=\"" << number(plan.height())
             << "\"/></clipPath></defs>\n"
             << "<g clip-path=\"url(#" << clip << ")\">\n";
        // Grid and lights are drawn once into an element with an id. With planFrom set, this
        // picture shows that other picture's layer instead of its own grid and lights.
        if (options_.planFrom.empty()) {
            out_ << "<g id=\"" << options_.idPrefix << "layer\">\n";
            grid();
            if (drawsLightsWhole(room_)) {
                for (std::size_t i = 0; i < room_.objects.size(); ++i) light(room_.objects[i], i);
            } else {
                lightDots();
            }
            out_ << "</g>\n";
        } else {
            out_ << "<use href=\"#" << options_.planFrom << "layer\"/>\n";
        }
        out_ << "</g>\n";
        // The dashed edge is drawn outside the clip group, so all of it stays visible.
        if (cut_) {
            out_ << "<rect class=\"reach-cut\" x=\"" << number(kMargin) << "\" y=\"" << number(plan.top())
                 << "\" width=\"" << number(plan.width()) << "\" height=\"" << number(plan.height())
                 << "\" fill=\"none\" stroke=\"" << kFaintInk << "\" stroke-dasharray=\"2 5\"/>\n";
        }
        // Statics come after the lights so that their marks lie on top; the axes and the legend
        // come last.
        statics();
        axes();
        for (std::size_t i = 0; i < legend.size(); ++i)
            legendRow(legendTop + kLegendLine * static_cast<double>(i), legend[i]);
        out_ << "</svg>\n";
        return out_.str();
    }

private:
    std::string heading() const {
        if (!options_.heading.empty()) return options_.heading;
        // An empty slot gets its own heading, since it has no name to show.
        if (room_.isEmptySlot()) return "Room " + std::to_string(index_) + ": <empty>";
        return roomHeading(index_, room_.nameText());
    }

    std::string subheading() const {
        // The counts come from the same summary that the listings use.
        const RoomSummary s = summarizeRoom(room_, index_);
        std::string line = std::to_string(room_.gridWidth) + " \u00D7 " + std::to_string(room_.gridDepth) +
                           " blocks, " + countOf(s.statics, "static", "statics") + ", " +
                           countOf(s.radialLights, "radial", "radial") + ", " + countOf(s.coneLights, "cone", "cone") +
                           ", " + countOf(s.uniformLights, "uniform light", "uniform lights");
        if (s.outside) line += "; outside room";
        return line;
    }

    void text(double x, double y, const std::string& content, const char* fill, double size) {
        out_ << "<text x=\"" << number(x) << "\" y=\"" << number(y) << "\" fill=\"" << fill << '"';
        // A size of 0 leaves out font-size, so the text takes the 13-pixel default set on the svg
        // element.
        if (size > 0) out_ << " font-size=\"" << number(size) << '"';
        out_ << '>' << xmlEscape(content) << "</text>\n";
    }

    void grid() {
        const Plan& plan = *plan_;
        // The grid starts at the room's origin, wherever that falls in the drawn area.
        const double left = plan.x(0), top = plan.y(0);
        const double width = plan.length(gridWidthUnits(room_)), height = plan.length(gridDepthUnits(room_));
        // If either side of the grid is zero, nothing is drawn, not even its outline.
        if (width <= 0 || height <= 0) return;
        out_ << "<rect class=\"grid\" x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\""
             << number(width) << "\" height=\"" << number(height) << "\" fill=\"" << kFloor << "\"/>\n";
        const double block = plan.length(kStaticUnitsPerBlock);
        // Lines go at every inner block boundary, from 1 to n-1, but only while blocks are at
        // least 4 pixels apart; otherwise only the floor and the outline show.
        if (block >= kSmallestBlockPixels) {
            out_ << "<path d=\"";
            for (int i = 1; i < std::abs(room_.gridWidth); ++i) {
                out_ << 'M' << number(left + i * block) << ',' << number(top) << 'v' << number(height);
            }
            for (int i = 1; i < std::abs(room_.gridDepth); ++i) {
                out_ << 'M' << number(left) << ',' << number(top + i * block) << 'h' << number(width);
            }
            out_ << "\" stroke=\"" << kGridLine << "\" fill=\"none\"/>\n";
        }
        // The outline is drawn last, so it covers the ends of the grid lines.
        out_ << "<rect x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\"" << number(width)
             << "\" height=\"" << number(height) << "\" fill=\"none\" stroke=\"" << kOutline
             << "\" stroke-width=\"2\"/>\n";
    }

    void axes() {
        const Plan& plan = *plan_;
        const double left = plan.x(0), top = plan.y(0);
        text(left, top - 8, "x \u2192", kFaintInk, 0);
        // The z arrow points down because plan y grows with z; the label is anchored to end just
        // left of the corner.
        out_ << "<text x=\"" << number(left - 8) << "\" y=\"" << number(top + 4) << "\" fill=\"" << kFaintInk
             << "\" text-anchor=\"end\" dominant-baseline=\"hanging\">z \u2193</text>\n";
    }

    void light(const RoomObject& o, std::size_t objectIndex) {
        switch (lightKind(o.type)) {
            case LightKind::Radial: radialLight(o.light, objectIndex); break;
            case LightKind::Cone: coneLight(o.light, objectIndex); break;
            // Uniform lights have no place on the plan; the legend lists them instead.
            case LightKind::Uniform:
            case LightKind::None: break;
        }
    }

    std::string lightTitle(const char* kind, const LightPart& l, std::size_t objectIndex) const {
        return std::string(kind) + " light (object " + std::to_string(objectIndex) + ") at x " + std::to_string(l.x) +
               ", z " + std::to_string(l.z) + ", y " + number(l.y * kSubUnit) + ": colour " +
               byteTriple(l.colour[0], l.colour[1], l.colour[2]) + ", intensity " + intensityText(l.intensity);
    }

    void radialLight(const LightPart& l, std::size_t objectIndex) {
        const Plan& plan = *plan_;
        const Paint paint = paintOf(l);
        const double cx = plan.x(l.x), cy = plan.y(l.z);
        out_ << "<g class=\"radial-light\"><title>"
             << xmlEscape(lightTitle("radial", l, objectIndex) + ", radii " + floatText(l.inner.value() * kSubUnit) +
                          " to " + floatText(l.outer.value() * kSubUnit))
             << "</title>\n";
        double radius = 0;
        // The outer circle is drawn first, dashed and fainter, and the inner one solid on top of
        // it. Any radius that radiusOf rejects is skipped, while the title still prints the raw
        // values.
        if (radiusOf(l.outer.value(), radius)) circle(cx, cy, plan.length(radius), paint, "0.10", true);
        if (radiusOf(l.inner.value(), radius)) circle(cx, cy, plan.length(radius), paint, "0.22", false);
        lightCentre(cx, cy, paint.stroke);
        out_ << "</g>\n";
    }

    void circle(double cx, double cy, double r, const Paint& paint, const char* opacity, bool dashed) {
        out_ << "<circle cx=\"" << number(cx) << "\" cy=\"" << number(cy) << "\" r=\"" << number(r) << "\" fill=\""
             << paint.fill << "\" fill-opacity=\"" << opacity << "\" stroke=\"" << paint.stroke << '"'
             << (dashed ? " stroke-dasharray=\"6 4\"" : "") << "/>\n";
    }

    void lightCentre(double cx, double cy, const std::string& colour) {
        out_ << "<circle cx=\"" << number(cx) << "\" cy=\"" << number(cy) << "\" r=\"5\" fill=\"" << colour
             << "\" stroke=\"" << kInk << "\" stroke-width=\"1.5\"/>\n";
    }

    // Yaw and half-angles go to coneSectors as stored, in the lighting's degrees. The outer range
    // pairs with the outer half-angle, and the inner range with the inner one.
    void coneLight(const LightPart& l, std::size_t objectIndex) {
        const Plan& plan = *plan_;
        const Paint paint = paintOf(l);
        const double cx = plan.x(l.x), cy = plan.y(l.z);
        out_ << "<g class=\"cone-light\"><title>"
             << xmlEscape(lightTitle("cone", l, objectIndex) + ", yaw " + floatText(l.yaw.value()) + ", pitch " +
                          floatText(l.pitch.value()) + ", half-angles " + floatText(l.inner.value()) + " to " +
                          floatText(l.outer.value()) + ", ranges " + floatText(l.innerRange.value() * kSubUnit) +
                          " to " + floatText(l.outerRange.value() * kSubUnit))
             << "</title>\n";
        double range = 0;
        if (radiusOf(l.outerRange.value(), range)) {
            for (const Sector& s : coneSectors(l.yaw.value(), l.outer.value())) {
                wedge(cx, cy, plan.length(range), s, paint, "0.10", true);
            }
        }
        if (radiusOf(l.innerRange.value(), range)) {
            for (const Sector& s : coneSectors(l.yaw.value(), l.inner.value())) {
                wedge(cx, cy, plan.length(range), s, paint, "0.22", false);
            }
        }
        lightCentre(cx, cy, paint.stroke);
        out_ << "</g>\n";
    }

    void wedge(double cx, double cy, double r, const Sector& s, const Paint& paint, const char* opacity, bool dashed) {
        // SVG's y axis points down, so an angle measured from +x towards +z turns the same way on
        // screen. The sweep flag 1 with a small arc matches this, since each sector is less than
        // 180 wide and runs from `from` up to `to`.
        const double from = s.from * std::numbers::pi / 180, to = s.to * std::numbers::pi / 180;
        out_ << "<path d=\"M" << number(cx) << ',' << number(cy) << 'L' << number(cx + r * std::cos(from)) << ','
             << number(cy + r * std::sin(from)) << 'A' << number(r) << ',' << number(r) << " 0 0,1 "
             << number(cx + r * std::cos(to)) << ',' << number(cy + r * std::sin(to)) << "Z\" fill=\"" << paint.fill
             << "\" fill-opacity=\"" << opacity << "\" stroke=\"" << paint.stroke << '"'
             << (dashed ? " stroke-dasharray=\"6 4\"" : "") << "/>\n";
    }

    const StaticColourChange* changeOf(std::size_t staticIndex) const {
        // Null when no changes were given, or when the index lies past the table.
        return staticIndex < changes_.size() ? changes_[staticIndex] : nullptr;
    }

    // One mark per place where the statics leave room for it, numbered
    // where the number fits; otherwise cells.
    void statics() {
        // All marks are drawn first and all numbers after them, so no neighbouring mark can cover
        // a number.
        for (const StaticMark& m : detail_.marks) mark(m);
        for (const StaticMark& m : detail_.marks) {
            if (!m.labelled) continue;
            const LabelBox box = labelBox(detail_.markPixels, 0);
            // The text's baseline sits at the bottom of the label box, less the rim, so the dark
            // rim stays inside the box.
            out_ << "<text class=\"number\" x=\"" << number(plan_->x(m.x) + box.left + kLabelRimPixels) << "\" y=\""
                 << number(plan_->y(m.z) + box.top + box.height - kLabelRimPixels) << "\">" << markLabel(m)
                 << "</text>\n";
        }
        if (detail_.cells.empty()) return;
        // Cells side by side, without the seams of smoothed edges.
        out_ << "<g shape-rendering=\"crispEdges\">\n";
        for (const StaticCell& c : detail_.cells) cell(c);
        out_ << "</g>\n";
    }

    bool anyChanged(const StaticMark& m) const {
        // A non-null change pointer counts as true.
        return std::any_of(m.statics.begin(), m.statics.end(), [this](std::uint32_t i) { return changeOf(i); });
    }

    void mark(const StaticMark& m) {
        const double size = detail_.markPixels;
        const double left = plan_->x(m.x) - size / 2, top = plan_->y(m.z) - size / 2;
        const bool changed = anyChanged(m);
        // data-static carries the first index in the stack, and data-count the stack's size when
        // there is more than one static.
        out_ << "<rect class=\"static" << (changed ? " changed" : "") << "\" data-static=\"" << m.statics[0] << '"';
        if (m.statics.size() > 1) out_ << " data-count=\"" << m.statics.size() << '"';
        out_ << " x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\"" << number(size) << "\" height=\""
             << number(size) << "\" fill=\"" << hexColour(m.rgb) << "\"><title>";
        if (m.statics.size() == 1) {
            staticTitle(m.statics[0]);
        } else {
            stackTitle(m);
        }
        out_ << "</title></rect>\n";
        // Only a mark that holds a single static is split; a stack shows only its mean colour.
        const StaticColourChange* change = m.statics.size() == 1 ? changeOf(m.statics[0]) : nullptr;
        if (options_.splitChanges && change != nullptr) {
            // Under the pointer the whole mark, and its tooltip, stay one.
            out_ << "<rect class=\"old-half\" x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\""
                 << number(size / 2) << "\" height=\"" << number(size) << "\" fill=\""
                 << hexColour(rgbOf15BitColour(change->before)) << "\" pointer-events=\"none\"/>\n";
        }
    }

    void staticTitle(std::uint32_t staticIndex) {
        // The index comes from a mark built for this room, so it lies within room_.statics.
        const RoomStatic& s = room_.statics[staticIndex];
        const StaticColourChange* change = changeOf(staticIndex);
        out_ << "static " << staticIndex << " at x " << s.x << ", z " << s.z << ", y " << s.y << ": colour ";
        // A changed static shows its colour before and after; the stored colour appears only when
        // there is no change.
        if (change) {
            out_ << colourWithRgb(change->before) << " \u2192 " << colourWithRgb(change->after);
        } else {
            out_ << colourWithRgb(s.colour);
        }
    }

    // "73 statics at x 6, z 12, mean colour #848484: 2, 3, ... and 63 more; 5 changed colour".
    void stackTitle(const StaticMark& m) {
        constexpr std::size_t kListed = 10;
        out_ << m.statics.size() << " statics at x " << m.x << ", z " << m.z << ", mean colour " << hexColour(m.rgb)
             << ": ";
        // At most the first ten indexes are named, and the rest are only counted.
        for (std::size_t i = 0; i < std::min(m.statics.size(), kListed); ++i) out_ << (i ? ", " : "") << m.statics[i];
        if (m.statics.size() > kListed) out_ << " and " << m.statics.size() - kListed << " more";
        if (options_.changes != nullptr) {
            const auto changed = std::count_if(m.statics.begin(), m.statics.end(),
                                               [this](std::uint32_t i) { return changeOf(i) != nullptr; });
            out_ << "; " << changed << " changed colour";
        }
    }

    // A cell covers the places [column, column + 1) times its side; each
    // place is drawn centred on its own unit, as a mark would be. Its edges
    // are rounded as written, so that neighbours meet without a seam.
    void cell(const StaticCell& c) {
        const double units = detail_.cellUnits;
        // For example, with cellUnits 4, column 3 covers x 12 to 15, drawn from plan x(11.5) to
        // x(15.5).
        const double x = c.column * units, z = c.row * units;
        // Rounding to hundredths, as number() prints, means one cell's right edge and the next
        // cell's left edge write the same text.
        const auto edge = [](double pixels) { return std::round(pixels * 100) / 100; };
        const double left = edge(plan_->x(x - 0.5)), top = edge(plan_->y(z - 0.5));
        out_ << "<rect class=\"cell\" x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\""
             << number(edge(plan_->x(x + units - 0.5)) - left) << "\" height=\""
             << number(edge(plan_->y(z + units - 0.5)) - top) << "\" fill=\"" << hexColour(c.rgb) << "\"><title>"
             << countOf(c.count, "static", "statics") << " at x " << number(x) << " to " << number(x + units - 1)
             << ", z " << number(z) << " to " << number(z + units - 1) << ", mean colour " << hexColour(c.rgb);
        if (options_.changes != nullptr) out_ << "; " << c.changed << " changed colour";
        out_ << "</title></rect>\n";
    }

    // The centre of each radial and cone light as a dot, at most one dot per
    // square of kDotSpacing pixels: one short path however many lights.
    void lightDots() {
        // Each centre is snapped to a 6-pixel square, and a second light in a square that already
        // has a dot is skipped. Each dot is a zero-length "h0" segment, whose round cap draws a
        // disc 3 pixels wide.
        constexpr double kDotPixels = 3, kDotSpacing = 6;
        std::set<std::pair<long long, long long>> drawn;
        std::size_t lights = 0;
        out_ << "<path class=\"light-dots\" d=\"";
        for (const RoomObject& o : room_.objects) {
            if (!isPlaced(o)) continue;
            ++lights;
            const double x = plan_->x(o.light.x), y = plan_->y(o.light.z);
            if (!drawn.insert({std::llround(x / kDotSpacing), std::llround(y / kDotSpacing)}).second) continue;
            out_ << 'M' << number(x) << ',' << number(y) << "h0";
        }
        out_ << "\" stroke=\"" << kInk << "\" stroke-opacity=\"0.6\" stroke-width=\"" << number(kDotPixels)
             << "\" stroke-linecap=\"round\" fill=\"none\"><title>"
             << countOf(lights, "radial or cone light", "radial and cone lights")
             << ", too many to draw their reach</title></path>\n";
    }

    // The legend wrapped to the picture: a swatch before the first line of
    // an entry that has one, and its other lines in line with the first.
    std::vector<LegendRow> legendRows() const {
        std::vector<LegendRow> rows;
        for (const LegendLine& entry : legend()) {
            const double indent = entry.swatch.empty() ? 0 : 22;
            std::string swatch = entry.swatch;
            // std::exchange hands the swatch to the first row only; the entry's later rows keep
            // the indent but have no swatch.
            for (const std::string& line : wrappedLines(entry.text, width_ - 2 * kMargin - indent, kFontSize))
                rows.push_back({std::exchange(swatch, {}), indent, line});
        }
        return rows;
    }

    // Only what the room holds.
    std::vector<LegendLine> legend() const {
        std::vector<LegendLine> lines;
        // The ambient colour always comes first, even when the room holds no lights.
        lines.push_back({hexColour(rgbOfBytes(room_.ambient[0], room_.ambient[1], room_.ambient[2])),
                         "ambient colour " + byteTriple(room_.ambient[0], room_.ambient[1], room_.ambient[2])});
        for (std::size_t i = 0; i < room_.objects.size(); ++i) {
            const RoomObject& o = room_.objects[i];
            if (lightKind(o.type) != LightKind::Uniform) continue;
            const LightPart& l = o.light;
            lines.push_back({hexColour(rgbOfBytes(l.colour[0], l.colour[1], l.colour[2])),
                             "uniform light (object " + std::to_string(i) + "): colour " +
                                 byteTriple(l.colour[0], l.colour[1], l.colour[2]) + ", intensity " +
                                 intensityText(l.intensity)});
        }
        if (!detail_.marks.empty()) lines.push_back({"", marksLegend()});
        if (!detail_.cells.empty()) {
            const std::string side = std::to_string(detail_.cellUnits);
            lines.push_back({"", "cells: the mean colour of the statics in each square of " + side + " \u00D7 " + side +
                                     " static units, too close together for a mark each"});
        }
        // Dots take the place of circles and wedges, so when lights are drawn as dots, neither
        // circles nor wedges are listed.
        if (!drawsLightsWhole(room_)) {
            lines.push_back({"", "dots: radial and cone lights, too many to draw how far they reach"});
        } else if (countKind(room_, LightKind::Radial) > 0)
            lines.push_back({"", "circles: radial lights, inner radius solid, outer dashed"});
        if (drawsLightsWhole(room_) && countKind(room_, LightKind::Cone) > 0) {
            lines.push_back(
                {"", "wedges: the directions a cone light reaches, on both sides of it; inner solid, outer dashed"});
        }
        // The black fill only appears when lights are drawn whole, so the entry is given only
        // then.
        const bool darkens = drawsLightsWhole(room_) &&
                             std::any_of(room_.objects.begin(), room_.objects.end(),
                                         [](const RoomObject& o) { return isPlaced(o) && o.light.intensity < 0; });
        if (darkens) lines.push_back({"#000000", "black fill: a light with negative intensity, which darkens"});
        if (cut_) lines.push_back({"", "dotted edge: light reaches further than the picture shows"});
        // The scale line always ends the legend.
        lines.push_back({"", "1 block = " + number(kStaticUnitsPerBlock) + " static units; x runs right, z down; " +
                                 number(plan_->scale()) + " px per static unit"});
        return lines;
    }

    std::string marksLegend() const {
        std::string text = "squares: statics in their 15-bit colour";
        if (options_.changes == nullptr) {
            text += ", numbered by index where the number fits";
        } else {
            // Matches the style: changed marks get the yellow, thicker stroke from kStyle.
            text += "; outlined in yellow and numbered where the number fits: changed colour";
            if (options_.splitChanges) text += ", its left half the colour before";
        }
        return text + "; \u00D7N: N statics at one place";
    }

    void legendRow(double top, const LegendRow& row) {
        if (!row.swatch.empty()) {
            out_ << "<rect x=\"" << number(kMargin) << "\" y=\"" << number(top)
                 << "\" width=\"14\" height=\"14\" fill=\"" << row.swatch << "\" stroke=\"" << kInk << "\"/>\n";
        }
        // A baseline 12 pixels down lines the text up with the 14-pixel swatch.
        text(kMargin + row.indent, top + 12, row.text, kInk, 0);
    }

    const Room& room_;
    std::int32_t index_;
    // Held by reference, as the room is; both must outlive the writer.
    const PictureOptions& options_;
    double width_;
    bool cut_ = false;  // some light reaches past the picture
    std::vector<std::string> headingLines_, subheadingLines_;
    // Plan has no default constructor, and its top depends on the wrapped heading, so it is built
    // late in the constructor.
    std::optional<Plan> plan_;
    // Points into *options.changes, so that list must stay unchanged while the writer lives.
    std::vector<const StaticColourChange*> changes_;  // by static index
    std::vector<bool> changed_;                       // by static index
    StaticsDetail detail_;
    std::ostringstream out_;
};

}  // namespace

const char* pictureStyle() { return kStyle; }

std::string hexColour(std::uint32_t rgb) {
    char buffer[8];
    // Masks to 24 bits and prints six upper-case hex digits; the 8-byte buffer holds the '#', the
    // six digits and the terminating NUL.
    std::snprintf(buffer, sizeof buffer, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buffer;
}

// An empty name is shown as "(no name)"; any other name is passed through printableText.
std::string roomNameText(std::string_view name) { return name.empty() ? "(no name)" : printableText(name); }

std::string roomHeading(std::int32_t index, std::string_view name) {
    return "Room " + std::to_string(index) + ": " + roomNameText(name);
}

std::uint32_t rgbOf15BitColour(std::uint16_t colour) {
    using colour15::channel, colour15::to8Bits;
    // Channel 0 becomes the highest byte, as in rgbOfBytes, each channel widened by to8Bits.
    return to8Bits(channel(colour, 0)) << 16 | to8Bits(channel(colour, 1)) << 8 | to8Bits(channel(colour, 2));
}

std::string renderRoomSvg(const Room& room, std::int32_t index, const PictureOptions& options) {
    // A fresh writer for every picture, because document() appends to the writer's own stream.
    return SvgWriter(room, index, options).document();
}

}  // namespace vesmarel::cli
