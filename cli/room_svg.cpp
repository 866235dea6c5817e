/*
 * Builds a top-down SVG picture of one room as a single string. planOf measures the grid, the
 * statics and the centres of radial and cone lights into a Plan that turns static units into
 * pixels. SvgWriter then streams, into one ostringstream, the header, a clipped group holding the
 * grid, then the lights, then the statics on top, then the axis labels and the legend. Cone lights
 * become wedges through coneSectors, which follows the lighting's own folding of directions.
 * renderRoomSvg builds a fresh writer for each call, so calls share no state.
 */
#include "cli/room_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <vector>

#include "cli/room_summary.h"
#include "cli/text.h"

namespace vesmarel::cli {

namespace {

// Plan divides this by the longer span of the extent: an extent of 0..40 by 0..20 units gets 16 px
// per unit, so the plan is 640 by 320 pixels.
constexpr double kPlanPixels = 640;  // the longer side of the plan
constexpr double kMargin = 32;
// The heading baseline sits at y 26 and the subheading at y 46, so the plan starts below both.
constexpr double kHeaderHeight = 80;
constexpr double kLegendLine = 22;
// Keeps room for the heading and legend text when the plan itself is narrow.
constexpr double kMinimumWidth = 560;
// Also the amount by which the clip rectangle reaches past each side of the plan, so a static
// marker centred on the grid's edge is not cut in half.
constexpr double kMarkerSize = 12;
// Beyond this a circle or wedge covers the whole picture anyway; the cap
// keeps numbers in the file readable whatever a float field holds.
constexpr double kLargestRadiusPixels = 100000;
// Grid lines are drawn while blocks stay this many pixels apart.
constexpr double kSmallestBlockPixels = 4;

// The picture's own fixed colours; light and static colours come from the room.
const char* const kBackground = "#1b1b1b";
const char* const kFloor = "#2b2b2b";
const char* const kGridLine = "#3c3c3c";
const char* const kOutline = "#a0a0a0";
const char* const kInk = "#e8e8e8";
const char* const kFaintInk = "#a8a8a8";

std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    std::string s = buffer;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Masks to 24 bits and prints six uppercase hex digits: 0x1F2E3D gives "#1F2E3D". The buffer holds
// '#', six digits and the terminator.
std::string hexColour(std::uint32_t rgb) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buffer;
}

// The first byte becomes the high (red) byte of 0xRRGGBB.
std::uint32_t rgbOfBytes(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
    return std::uint32_t{c0} << 16 | std::uint32_t{c1} << 8 | c2;
}

std::string byteTriple(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
    return "(" + std::to_string(c0) + ", " + std::to_string(c1) + ", " + std::to_string(c2) + ")";
}

// Shows the stored value, then the value scaled by kIntensityUnit in parentheses.
std::string intensityText(std::int16_t intensity) {
    return std::to_string(intensity) + " (" + number(intensity * kIntensityUnit) + ")";
}

// Usable radius in static units of a stored 1/1024-unit value, if any.
bool radiusOf(float stored, double& radius) {
    // Rejects NaN, infinities, zero and negative radii, so such a circle or wedge is simply not
    // drawn.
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
    // h equals the true angle in degrees times shrink, so dividing an h by shrink gives back a
    // true direction.
    const double shrink = kDegreesPerRadian / (180 / std::numbers::pi);
    // Example: yaw 80 and half-angle 20 give low 60 and high 100. Only the [0, 90) band overlaps,
    // as 60 to 90. That gives one sector and its mirror; the part from 90 to 100 matches no h, and
    // there is no wrap past 0 or 360.
    const double low = yaw - halfAngle, high = yaw + halfAngle;
    std::vector<Sector> sectors;
    if (!(low < high)) return sectors;  // also NaN, which no static passes
    for (const auto& [bandLow, bandHigh] : {std::pair{0.0, 90.0}, std::pair{270.0, 360.0}}) {
        const double a = std::max(low, bandLow), b = std::min(high, bandHigh);
        if (!(a < b)) continue;
        // h below 180 is the direction shrunk; h above 180 is 360 minus the
        // shrunk clockwise angle.
        const auto direction = [&](double h) { return h < 180 ? h / shrink : 360 - (360 - h) / shrink; };
        const Sector s{direction(a), direction(b)};
        sectors.push_back(s);
        // The mirror image through the light, 180 degrees on, gets the same h, so each band yields
        // a pair of sectors: at most four in all.
        sectors.push_back({s.from + 180, s.to + 180});
    }
    return sectors;
}

// Maps static units to picture pixels.
class Plan {
public:
    // The span is at least 1 unit, so a room whose extent is a single point still gets a finite
    // scale.
    Plan(double minX, double minZ, double maxX, double maxZ)
        : minX_(minX), minZ_(minZ), scale_(kPlanPixels / std::max({maxX - minX, maxZ - minZ, 1.0})) {
        width_ = (maxX - minX) * scale_;
        height_ = (maxZ - minZ) * scale_;
    }
    // Every position is offset by the margin and the header; z grows down the picture.
    double x(double units) const { return kMargin + (units - minX_) * scale_; }
    double y(double units) const { return kHeaderHeight + (units - minZ_) * scale_; }
    // Capped, unlike positions; used for radii, ranges and grid sizes.
    double length(double units) const { return std::min(units * scale_, kLargestRadiusPixels); }
    double scale() const { return scale_; }
    double width() const { return width_; }
    double height() const { return height_; }

private:
    double minX_, minZ_, scale_, width_ = 0, height_ = 0;
};

// Starts with every bound at 0, so the origin always lies inside and the grid's near corner needs
// no include.
struct Extent {
    double minX = 0, minZ = 0, maxX = 0, maxZ = 0;
    void include(double x, double z) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    }
};

// The absolute value means a negative stored grid size still spans a positive extent.
double gridWidthUnits(const Room& room) { return std::abs(room.gridWidth) * kStaticUnitsPerBlock; }
double gridDepthUnits(const Room& room) { return std::abs(room.gridDepth) * kStaticUnitsPerBlock; }

// The grid, every static and the centre of every radial or cone light.
Plan planOf(const Room& room) {
    Extent e;
    e.include(gridWidthUnits(room), gridDepthUnits(room));
    for (const RoomStatic& s : room.statics) e.include(s.x, s.z);
    for (const RoomObject& o : room.objects) {
        const LightKind kind = lightKind(o.type);
        // Only centres count; radii and ranges do not widen the plan, so large circles and wedges
        // are cut off by the clip path.
        if (kind == LightKind::Radial || kind == LightKind::Cone) e.include(o.light.x, o.light.z);
    }
    return Plan(e.minX, e.minZ, e.maxX, e.maxZ);
}

// How a light's areas are drawn: outlined in its colour and filled with it,
// or filled black when a negative intensity makes it darken.
struct Paint {
    std::string stroke;
    std::string fill;
};

Paint paintOf(const LightPart& l) {
    const std::string colour = hexColour(rgbOfBytes(l.colour[0], l.colour[1], l.colour[2]));
    // Negative intensity keeps the outline in the light's colour but fills black.
    return {colour, l.intensity < 0 ? "#000000" : colour};
}

// A legend row: a colour swatch (or none) and its text.
struct LegendLine {
    std::string swatch;
    std::string text;
};

class SvgWriter {
public:
    SvgWriter(const Room& room, std::int32_t index) : room_(room), index_(index), plan_(planOf(room)) {}

    std::string document() {
        // Built first because its row count fixes the document's height.
        const std::vector<LegendLine> lines = legend();
        // Example: a 640 by 320 plan gives width 704 and legendTop 432; four legend rows then make
        // the height 432 + 88 + 16 = 536.
        const double width = std::max(plan_.width() + 2 * kMargin, kMinimumWidth);
        const double legendTop = kHeaderHeight + plan_.height() + kMargin;
        const double height = legendTop + kLegendLine * static_cast<double>(lines.size()) + kMargin / 2;

        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(width) << "\" height=\""
             << number(height) << "\" viewBox=\"0 0 " << number(width) << ' ' << number(height)
             << "\" font-family=\"sans-serif\" font-size=\"13\">\n"
             << "<title>" << xmlEscape(heading()) << "</title>\n"
             << "<rect width=\"" << number(width) << "\" height=\"" << number(height) << "\" fill=\"" << kBackground
             << "\"/>\n";
        text(kMargin, 26, heading(), kInk, "16");
        text(kMargin, 46, subheading(), kFaintInk);
        // The clip rectangle is the plan grown by one marker size on each side, so lights reaching
        // beyond it are trimmed.
        out_ << "<defs><clipPath id=\"plan\"><rect x=\"" << number(kMargin - kMarkerSize) << "\" y=\""
             << number(kHeaderHeight - kMarkerSize) << "\" width=\"" << number(plan_.width() + 2 * kMarkerSize)
             << "\" height=\"" << number(plan_.height() + 2 * kMarkerSize) << "\"/></clipPath></defs>\n"
             << "<g clip-path=\"url(#plan)\">\n";
        // Lights come before statics, so the static squares are drawn over circles and wedges.
        grid();
        for (std::size_t i = 0; i < room_.objects.size(); ++i) light(room_.objects[i], i);
        for (std::size_t i = 0; i < room_.statics.size(); ++i) staticMarker(room_.statics[i], i);
        out_ << "</g>\n";
        // Outside the clip group, because the labels sit above and to the left of the plan's
        // origin.
        axes();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            legendLine(legendTop + kLegendLine * static_cast<double>(i), lines[i]);
        }
        out_ << "</svg>\n";
        return out_.str();
    }

private:
    std::string heading() const {
        // printableText turns control bytes into replacement characters before they reach the SVG.
        if (room_.isEmptySlot()) return "Room " + std::to_string(index_) + ": <empty>";
        return "Room " + std::to_string(index_) + ": " + printableText(room_.nameText());
    }

    std::string subheading() const {
        const RoomSummary s = summarizeRoom(room_, index_);
        // Prints the grid sizes as stored, sign and all, while drawing uses their absolute values.
        std::string line = std::to_string(room_.gridWidth) + " \u00D7 " + std::to_string(room_.gridDepth) +
                           " blocks, " + countOf(s.statics, "static", "statics") + ", " +
                           countOf(s.radialLights, "radial", "radial") + ", " + countOf(s.coneLights, "cone", "cone") +
                           ", " + countOf(s.uniformLights, "uniform light", "uniform lights");
        if (s.outside) line += "; outside room";
        return line;
    }

    // Without `size` the text takes the document's font-size of 13.
    void text(double x, double y, const std::string& content, const char* fill, const char* size = nullptr) {
        out_ << "<text x=\"" << number(x) << "\" y=\"" << number(y) << "\" fill=\"" << fill << '"';
        if (size) out_ << " font-size=\"" << size << '"';
        out_ << '>' << xmlEscape(content) << "</text>\n";
    }

    // A zero-sized grid draws nothing: no floor, lines or outline.
    void grid() {
        const double left = plan_.x(0), top = plan_.y(0);
        const double width = plan_.length(gridWidthUnits(room_)), height = plan_.length(gridDepthUnits(room_));
        if (width <= 0 || height <= 0) return;
        out_ << "<rect class=\"grid\" x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\""
             << number(width) << "\" height=\"" << number(height) << "\" fill=\"" << kFloor << "\"/>\n";
        const double block = plan_.length(kStaticUnitsPerBlock);
        // Inner lines run from 1 to size - 1, since the outline draws the edges; a grid 10 blocks
        // wide gives 9 vertical lines. Each is a move plus a relative v or h segment in one path.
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
        // Drawn after the lines so the outline covers their ends.
        out_ << "<rect x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\"" << number(width)
             << "\" height=\"" << number(height) << "\" fill=\"none\" stroke=\"" << kOutline
             << "\" stroke-width=\"2\"/>\n";
    }

    void axes() {
        const double left = plan_.x(0), top = plan_.y(0);
        text(left, top - 8, "x \u2192", kFaintInk);
        out_ << "<text x=\"" << number(left - 8) << "\" y=\"" << number(top + 4) << "\" fill=\"" << kFaintInk
             << "\" text-anchor=\"end\" dominant-baseline=\"hanging\">z \u2193</text>\n";
    }

    // Uniform lights have no position to draw; legend() lists them instead.
    void light(const RoomObject& o, std::size_t objectIndex) {
        switch (lightKind(o.type)) {
            case LightKind::Radial: radialLight(o.light, objectIndex); break;
            case LightKind::Cone: coneLight(o.light, objectIndex); break;
            case LightKind::Uniform:
            case LightKind::None: break;
        }
    }

    // x and z are printed as stored, y is scaled by kSubUnit.
    std::string lightTitle(const char* kind, const LightPart& l, std::size_t objectIndex) const {
        return std::string(kind) + " light (object " + std::to_string(objectIndex) + ") at x " + std::to_string(l.x) +
               ", z " + std::to_string(l.z) + ", y " + number(l.y * kSubUnit) + ": colour " +
               byteTriple(l.colour[0], l.colour[1], l.colour[2]) + ", intensity " + intensityText(l.intensity);
    }

    void radialLight(const LightPart& l, std::size_t objectIndex) {
        const Paint paint = paintOf(l);
        const double cx = plan_.x(l.x), cy = plan_.y(l.z);
        out_ << "<g class=\"radial-light\"><title>"
             << xmlEscape(lightTitle("radial", l, objectIndex) + ", radii " + floatText(l.inner.value() * kSubUnit) +
                          " to " + floatText(l.outer.value() * kSubUnit))
             << "</title>\n";
        double radius = 0;
        // Outer first, fainter and dashed, so the stronger inner circle lies on top.
        if (radiusOf(l.outer.value(), radius)) circle(cx, cy, plan_.length(radius), paint, "0.10", true);
        if (radiusOf(l.inner.value(), radius)) circle(cx, cy, plan_.length(radius), paint, "0.22", false);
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

    void coneLight(const LightPart& l, std::size_t objectIndex) {
        const Paint paint = paintOf(l);
        const double cx = plan_.x(l.x), cy = plan_.y(l.z);
        // Pitch appears only in the title; the plan draws only horizontal directions. Half-angles
        // go unscaled to coneSectors, while the ranges are scaled by kSubUnit.
        out_ << "<g class=\"cone-light\"><title>"
             << xmlEscape(lightTitle("cone", l, objectIndex) + ", yaw " + floatText(l.yaw.value()) + ", pitch " +
                          floatText(l.pitch.value()) + ", half-angles " + floatText(l.inner.value()) + " to " +
                          floatText(l.outer.value()) + ", ranges " + floatText(l.innerRange.value() * kSubUnit) +
                          " to " + floatText(l.outerRange.value() * kSubUnit))
             << "</title>\n";
        double range = 0;
        if (radiusOf(l.outerRange.value(), range)) {
            for (const Sector& s : coneSectors(l.yaw.value(), l.outer.value())) {
                wedge(cx, cy, plan_.length(range), s, paint, "0.10", true);
            }
        }
        if (radiusOf(l.innerRange.value(), range)) {
            for (const Sector& s : coneSectors(l.yaw.value(), l.inner.value())) {
                wedge(cx, cy, plan_.length(range), s, paint, "0.22", false);
            }
        }
        lightCentre(cx, cy, paint.stroke);
        out_ << "</g>\n";
    }

    void wedge(double cx, double cy, double r, const Sector& s, const Paint& paint, const char* opacity, bool dashed) {
        // With y pointing down, increasing angles run from +x towards +z, which matches sweep flag
        // 1. Large-arc flag 0 relies on each sector being narrower than 180 degrees.
        const double from = s.from * std::numbers::pi / 180, to = s.to * std::numbers::pi / 180;
        out_ << "<path d=\"M" << number(cx) << ',' << number(cy) << 'L' << number(cx + r * std::cos(from)) << ','
             << number(cy + r * std::sin(from)) << 'A' << number(r) << ',' << number(r) << " 0 0,1 "
             << number(cx + r * std::cos(to)) << ',' << number(cy + r * std::sin(to)) << "Z\" fill=\"" << paint.fill
             << "\" fill-opacity=\"" << opacity << "\" stroke=\"" << paint.stroke << '"'
             << (dashed ? " stroke-dasharray=\"6 4\"" : "") << "/>\n";
    }

    // A square of kMarkerSize centred on (x, z). The title gives the raw stored coordinates and
    // the colour as both hex and channels.
    void staticMarker(const RoomStatic& s, std::size_t staticIndex) {
        const std::uint32_t rgb = rgbOf15BitColour(s.colour);
        out_ << "<rect class=\"static\" x=\"" << number(plan_.x(s.x) - kMarkerSize / 2) << "\" y=\""
             << number(plan_.y(s.z) - kMarkerSize / 2) << "\" width=\"" << number(kMarkerSize) << "\" height=\""
             << number(kMarkerSize) << "\" fill=\"" << hexColour(rgb) << "\" stroke=\"" << kInk << "\"><title>static "
             << staticIndex << " at x " << s.x << ", z " << s.z << ", y " << s.y << ": colour "
             << staticColourText(s.colour) << "</title></rect>\n";
    }

    // Rows in order: ambient colour, one row per uniform light in object order, two fixed
    // explanations, the black-fill note when a radial or cone light has negative intensity, and
    // the scale. That makes four rows plus the uniform lights, plus one.
    std::vector<LegendLine> legend() const {
        std::vector<LegendLine> lines;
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
        lines.push_back({"",
                         "squares: statics in their 15-bit colour; circles: radial lights, inner radius "
                         "solid, outer dashed"});
        lines.push_back({"",
                         "wedges: the directions a cone light reaches, on both sides of it; inner solid, "
                         "outer dashed"});
        const bool darkens = std::any_of(room_.objects.begin(), room_.objects.end(), [](const RoomObject& o) {
            const LightKind kind = lightKind(o.type);
            return (kind == LightKind::Radial || kind == LightKind::Cone) && o.light.intensity < 0;
        });
        if (darkens) lines.push_back({"#000000", "black fill: a light with negative intensity, which darkens"});
        lines.push_back({"", "1 block = " + number(kStaticUnitsPerBlock) + " static units; x runs right, z down; " +
                                 number(plan_.scale()) + " px per static unit"});
        return lines;
    }

    void legendLine(double top, const LegendLine& line) {
        double x = kMargin;
        // A swatch pushes the text 22 pixels right; rows without one start at the margin.
        if (!line.swatch.empty()) {
            out_ << "<rect x=\"" << number(x) << "\" y=\"" << number(top) << "\" width=\"14\" height=\"14\" fill=\""
                 << line.swatch << "\" stroke=\"" << kInk << "\"/>\n";
            x += 22;
        }
        text(x, top + 12, line.text, kInk);
    }

    const Room& room_;
    std::int32_t index_;
    Plan plan_;
    std::ostringstream out_;
};

}  // namespace

std::uint32_t rgbOf15BitColour(std::uint16_t colour) {
    // Rounds each 5-bit channel to the nearest of 0-255: 31 gives 7920 / 31 = 255, 16 gives 4095 /
    // 31 = 132, 0 gives 0. The low five bits become the red byte.
    const auto scaled = [](unsigned channel) { return (channel * 255 + 15) / 31; };
    return scaled(colour & 31) << 16 | scaled((colour >> 5) & 31) << 8 | scaled((colour >> 10) & 31);
}

// Each call makes a fresh writer, so no output stream carries over between calls.
std::string renderRoomSvg(const Room& room, std::int32_t index) { return SvgWriter(room, index).document(); }

}  // namespace vesmarel::cli
