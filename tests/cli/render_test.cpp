// render's picture: its legend fits and tells only what the room holds,
// statics are numbered or counted where the number fits, statics too close
// for marks are drawn as cells, light reaching past the picture is cut with
// a mark, and --room takes a name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "builder/project_builder.h"
#include "cli/output/room_svg.h"
#include "cli/text/text.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/xml_check.h"
#include "tests/support/named_cases.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

using build::ProjectBuilder;
using testing::Cli;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProgramResult;
using testing::XmlElement;

// A sans-serif letter averages about half the font size; 0.6 leaves room.
constexpr double kWidestAverageLetter = 0.6;

// Fixture that runs the command line's render on a project and keeps the picture's text in `svg`.
// A test can then read the parsed elements or search the raw text. Each call to render replaces
// `svg`, so a test that renders twice must copy the first picture out before the second call.
class Picture : public Cli {
protected:
    // The elements of room `room` of `bytes` as render draws it.
    std::vector<XmlElement> render(const std::vector<std::uint8_t>& bytes, const std::string& room) {
        // The room goes in as it would be typed on the command line, so a test may pass an index
        // such as "0" or a room's name.
        const ProgramResult r = run({"render", project("in.prj", bytes), "--room", room});
        // EXPECT rather than ASSERT because a failing ASSERT returns from the function, and gtest
        // only allows that in a void function. A failed run still hands back whatever elements
        // were read.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Kept before parsing, so string checks on the picture still run when the text is not
        // well-formed XML.
        svg = r.out;
        std::vector<XmlElement> elements;
        std::string error;
        EXPECT_TRUE(testing::readXml(r.out, elements, error)) << error;
        return elements;
    }

    std::string svg;
};

// Gathers, in document order, the text of every text element whose class attribute is exactly
// `cls`. Elements with no class, or a different one, are skipped.
std::vector<std::string> textsOfClass(const std::vector<XmlElement>& elements, const std::string& cls) {
    std::vector<std::string> texts;
    for (const XmlElement& e : elements) {
        const auto it = e.attributes.find("class");
        if (e.name == "text" && it != e.attributes.end() && it->second == cls) texts.push_back(e.text);
    }
    return texts;
}

// An absent attribute gives `fallback`. std::stod reads only the leading number, so a value such
// as "12px" is read as 12.
double numberIn(const XmlElement& e, const std::string& name, double fallback = 0) {
    const auto it = e.attributes.find(name);
    return it == e.attributes.end() ? fallback : std::stod(it->second);
}

// A narrow, tall room with a long name. Each unclassed text (the heading and legend lines) must
// end within the picture's width, with every letter counted as 0.6 of the font size.
TEST_F(Picture, LegendOfATallRoomFitsItsWidth) {
    ProjectBuilder b;
    b.room("A tall room with a long name that would not fit on one line of the picture's heading at all")
        .grid(1, 40)
        .addStatic({.x = 2, .z = 150})
        .addLight({.type = 0x4000, .x = 2, .z = 10, .intensity = -4096, .inner = 2048, .outer = 4096})
        .addLight({.type = 0x4100, .x = 2, .z = 80, .outer = 30, .yaw = 45, .outerRange = 8192})
        .addLight({.type = 0x4200, .intensity = 6000, .colour = {250, 240, 200}});
    const std::vector<XmlElement> elements = render(b.build(), "0");
    ASSERT_FALSE(elements.empty());
    // The root element's width bounds every line.
    const double width = numberIn(elements[0], "width");
    std::size_t texts = 0;
    for (const XmlElement& e : elements) {
        // Static labels carry a class and are skipped, leaving the heading and the legend.
        if (e.name != "text" || e.attributes.contains("class")) continue;
        ++texts;
        // A text without its own font-size takes the root's, as SVG inherits it.
        const double size = numberIn(e, "font-size", numberIn(elements[0], "font-size"));
        const double end =
            numberIn(e, "x") + static_cast<double>(cli::columnWidth(e.text)) * size * kWidestAverageLetter;
        EXPECT_LE(end, width) << e.text;
    }
    // More than eight checked lines shows the loop saw the heading and a full legend, not an empty
    // set.
    EXPECT_GT(texts, 8u);
    EXPECT_THAT(svg, HasSubstr("wedges:"));
    EXPECT_THAT(svg, HasSubstr("black fill:"));
}

// `shown` and `notShown` are substrings that must, and must not, appear in the picture's text.
struct LegendCase {
    const char* name;
    std::vector<build::LightSpec> lights;
    bool statics;
    std::vector<const char*> shown, notShown;
};

class PictureLegend : public Picture, public ::testing::WithParamInterface<LegendCase> {};

TEST_P(PictureLegend, ListsOnlyWhatTheRoomHolds) {
    const LegendCase& c = GetParam();
    ProjectBuilder b;
    auto& room = b.room("Room").grid(4, 4);
    if (c.statics) room.addStatic({.x = 3, .z = 3});
    for (const build::LightSpec& l : c.lights) room.addLight(l);
    render(b.build(), "Room");
    for (const char* text : c.shown) EXPECT_THAT(svg, HasSubstr(text));
    for (const char* text : c.notShown) EXPECT_THAT(svg, Not(HasSubstr(text)));
}

const build::LightSpec kRadial{.type = 0x4000, .x = 8, .z = 8, .inner = 1024, .outer = 2048};
const build::LightSpec kCone{.type = 0x4100, .x = 8, .z = 8, .outer = 30, .yaw = 45, .outerRange = 4096};

// NothingButTheGrid has neither statics nor lights, so of these lines only the ambient colour is
// left.
INSTANTIATE_TEST_SUITE_P(
    Rooms, PictureLegend,
    ::testing::Values(LegendCase{"RadialOnly", {kRadial}, true, {"squares:", "circles:"}, {"wedges:", "black fill"}},
                      LegendCase{"ConeOnly", {kCone}, true, {"wedges:"}, {"circles:"}},
                      LegendCase{
                          "NothingButTheGrid", {}, false, {"ambient colour"}, {"squares:", "circles:", "wedges:"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Indices run 0 and 1, then 2 to 74 for the stack of 73 at one place, then 75. The stack is
// labelled with its count after a multiplication sign, while the last static keeps its own index,
// 75.
TEST_F(Picture, NumbersEachStaticAndCountsAStack) {
    ProjectBuilder b;
    auto& room = b.room("Stacked").grid(4, 4).addStatic({.x = 1, .z = 1}).addStatic({.x = 9, .z = 1});
    for (int i = 0; i < 73; ++i) room.addStatic({.x = 6, .z = 12});
    room.addStatic({.x = 14, .z = 14});
    const std::vector<XmlElement> elements = render(b.build(), "0");
    EXPECT_THAT(textsOfClass(elements, "number"), ::testing::UnorderedElementsAre("0", "1", "\u00D773", "75"));
    // The stack is one mark.
    std::vector<std::string> marks;
    for (const XmlElement& e : elements) {
        // Each mark becomes "index x count": a mark names the first static it stands for, and one
        // without data-count stands for one static.
        if (e.attributes.contains("data-static"))
            marks.push_back(e.attributes.at("data-static") + "x" +
                            (e.attributes.contains("data-count") ? e.attributes.at("data-count") : "1"));
    }
    EXPECT_THAT(marks, ::testing::UnorderedElementsAre("0x1", "1x1", "2x73", "75x1"));
}

// Statics as their picture draws them, from its elements: each mark or cell
// with the place it covers (in static units), how many statics it stands
// for and its fill; and each label's box.
struct DrawnStatics {
    // Ranges are inclusive and in static units. A mark's from and to are both its static's own
    // place.
    struct Shape {
        int fromX, toX, fromZ, toZ;
        std::size_t count;
        std::string fill;
        double x, y, width, height;  // pixels
    };
    std::vector<Shape> marks, cells;
    struct Box {
        double left, top, right, bottom;
    };
    std::vector<Box> labels;
};

// Sorts the picture into marks (rects with data-static), cells (rects of class cell) and label
// boxes (texts of class number). A cell's range and count come from the text of the element right
// after it, which must match `cellTitle`.
DrawnStatics drawnStatics(const std::vector<XmlElement>& elements, const std::vector<build::StaticSpec>& statics) {
    DrawnStatics drawn;
    // Group 1 is the count, 2 and 3 the x range, 4 and 5 the z range. "statics?" also accepts "1
    // static".
    const std::regex cellTitle(R"(^(\d+) statics? at x (-?\d+) to (-?\d+), z (-?\d+) to (-?\d+), mean colour .*)");
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const XmlElement& e = elements[i];
        const std::string cls = e.attributes.contains("class") ? e.attributes.at("class") : "";
        const auto shape = [&](int fromX, int toX, int fromZ, int toZ, std::size_t count) {
            return DrawnStatics::Shape{fromX,
                                       toX,
                                       fromZ,
                                       toZ,
                                       count,
                                       e.attributes.at("fill"),
                                       numberIn(e, "x"),
                                       numberIn(e, "y"),
                                       numberIn(e, "width"),
                                       numberIn(e, "height")};
        };
        if (e.name == "rect" && e.attributes.contains("data-static")) {
            // vector::at throws for an index past the list, so a mark naming a static that was
            // never added fails the test.
            const build::StaticSpec& s = statics.at(std::stoul(e.attributes.at("data-static")));
            const std::size_t count =
                e.attributes.contains("data-count") ? std::stoul(e.attributes.at("data-count")) : 1;
            // A mark's place comes from the spec, not from the pixels, so the place check compares
            // the picture against the input.
            drawn.marks.push_back(shape(s.x, s.x, s.z, s.z, count));
        } else if (e.name == "rect" && cls == "cell") {
            std::smatch m;
            const std::string title = i + 1 < elements.size() ? elements[i + 1].text : "";
            EXPECT_TRUE(std::regex_match(title, m, cellTitle)) << title;
            // With no match the failure has been reported already, and the cell is dropped rather
            // than read from empty groups.
            if (m.empty()) continue;
            drawn.cells.push_back(
                shape(std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoul(m[1])));
        } else if (e.name == "text" && cls == "number") {
            // 10-pixel digits standing on y, with a rim of 1.5 pixels.
            const double width = static_cast<double>(cli::columnWidth(e.text)) * 10 * kWidestAverageLetter;
            // For example, label "75" at x 100, y 50 is 2 × 10 × 0.6 = 12 pixels wide, so its box
            // runs from 98.5 to 113.5 across and from 38.5 to 51.5 down.
            drawn.labels.push_back({numberIn(e, "x") - 1.5, numberIn(e, "y") - 11.5, numberIn(e, "x") + width + 1.5,
                                    numberIn(e, "y") + 1.5});
        }
    }
    return drawn;
}

// The comparisons are strict, so boxes that only share an edge do not overlap.
bool overlap(const DrawnStatics::Box& a, const DrawnStatics::Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The mean of the statics' colours in 8-bit channels, each rounded to the nearest.
std::string meanFill(const std::vector<const build::StaticSpec*>& statics) {
    // Channels are summed across statics, then each is divided with rounding: channel values 10
    // and 13 sum to 23, and (23 + 1) / 2 gives 12.
    std::uint32_t sums[3] = {};
    for (const build::StaticSpec* s : statics) {
        const std::uint32_t rgb = cli::rgbOf15BitColour(s->colour);
        // Shifts of 16, 8 and 0 take the high, middle and low byte of the 24-bit colour.
        for (int c = 0; c < 3; ++c) sums[c] += rgb >> (16 - 8 * c) & 0xFF;
    }
    const auto n = static_cast<std::uint32_t>(statics.size());
    return cli::hexColour((sums[0] + n / 2) / n << 16 | (sums[1] + n / 2) / n << 8 | (sums[2] + n / 2) / n);
}

// `gridSide` is the room's grid size in squares on each side. `statics` builds the list anew for
// each run of the test.
struct DetailCase {
    const char* name;
    std::int16_t gridSide;
    std::function<std::vector<build::StaticSpec>()> statics;
    bool cells;  // drawn as cells rather than marks
};

class PictureDetail : public Picture, public ::testing::WithParamInterface<DetailCase> {};

// Every static is drawn once, in a mark of its place or a cell of its
// square, in the mean colour of the statics there; marks keep apart, and a
// label covers no mark and no other label.
TEST_P(PictureDetail, DrawsEveryStaticOnceAndEveryLabelClear) {
    const DetailCase& c = GetParam();
    const std::vector<build::StaticSpec> statics = c.statics();
    ProjectBuilder b;
    auto& room = b.room("Room").grid(c.gridSide, c.gridSide);
    for (const build::StaticSpec& s : statics) room.addStatic(s);
    const DrawnStatics drawn = drawnStatics(render(b.build(), "0"), statics);
    // A picture draws either cells or marks, never both.
    EXPECT_EQ(drawn.cells.empty(), !c.cells);
    EXPECT_EQ(drawn.marks.empty(), c.cells);
    // Statics grouped by place, so that each shape's range can be looked up.
    std::map<std::pair<int, int>, std::vector<const build::StaticSpec*>> places;
    for (const build::StaticSpec& s : statics) places[{s.x, s.z}].push_back(&s);
    std::size_t count = 0;
    for (const std::vector<DrawnStatics::Shape>* shapes : {&drawn.marks, &drawn.cells}) {
        for (const DrawnStatics::Shape& shape : *shapes) {
            std::vector<const build::StaticSpec*> inside;
            // Inclusive on both ends: a mark's single place, or every place in a cell's square.
            for (int z = shape.fromZ; z <= shape.toZ; ++z) {
                for (int x = shape.fromX; x <= shape.toX; ++x) {
                    const auto at = places.find({x, z});
                    if (at != places.end()) inside.insert(inside.end(), at->second.begin(), at->second.end());
                }
            }
            // Each shape must hold exactly the statics in its range. Together with the total
            // checked below, that is what shows every static drawn once.
            ASSERT_EQ(inside.size(), shape.count) << shape.fromX << ", " << shape.fromZ;
            EXPECT_EQ(shape.fill, meanFill(inside)) << shape.fromX << ", " << shape.fromZ;
            count += shape.count;
        }
    }
    EXPECT_EQ(count, statics.size());
    // Marks are compared as pixel boxes, each against every mark before it.
    std::vector<DrawnStatics::Box> marks;
    for (const DrawnStatics::Shape& m : drawn.marks) {
        const DrawnStatics::Box box{m.x, m.y, m.x + m.width, m.y + m.height};
        for (const DrawnStatics::Box& other : marks) EXPECT_FALSE(overlap(box, other)) << m.fromX << ", " << m.fromZ;
        marks.push_back(box);
    }
    // Each label is checked against every mark and every earlier label.
    for (std::size_t i = 0; i < drawn.labels.size(); ++i) {
        for (const DrawnStatics::Box& m : marks) EXPECT_FALSE(overlap(drawn.labels[i], m)) << "label " << i;
        for (std::size_t k = 0; k < i; ++k)
            EXPECT_FALSE(overlap(drawn.labels[i], drawn.labels[k])) << "labels " << k << " and " << i;
    }
    // A room drawn in marks must number at least some statics, even when, as in CrowdedMarks, not
    // every one fits a number.
    if (!c.cells) {
        EXPECT_FALSE(drawn.labels.empty());
    }
}

// A colour that varies with the place, so that means tell statics apart.
std::uint16_t colourAt(int x, int z) {
    // Packs three 5-bit fields into bits 0–4, 5–9 and 10–14. For example, x 3, z 2 gives 27 | 3 <<
    // 5 | 2 << 10 = 2171.
    return static_cast<std::uint16_t>((x * 7 + z * 3) % 32 | (x % 32) << 5 | (z % 32) << 10);
}

// One static at each multiple of `step` below `side`, on both axes, row by row along z. For
// example, (16, 5) gives 4 × 4 = 16 statics at 0, 5, 10 and 15.
std::vector<build::StaticSpec> squareOfStatics(int side, int step) {
    std::vector<build::StaticSpec> statics;
    for (int z = 0; z < side; z += step) {
        for (int x = 0; x < side; x += step) {
            statics.push_back(
                {.x = static_cast<std::int16_t>(x), .z = static_cast<std::int16_t>(z), .colour = colourAt(x, z)});
        }
    }
    return statics;
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, PictureDetail,
    ::testing::Values(DetailCase{"FewFarApart", 4, [] { return squareOfStatics(16, 5); }, false},
                      // 1,600 statics a unit apart on a 40-unit plan: room for marks, not
                      // for a number beside each.
                      DetailCase{"CrowdedMarks", 10, [] { return squareOfStatics(40, 1); }, false},
                      DetailCase{"StacksAmongSingles", 4,
                                 [] {
                                     // 6 × 6 = 36 singles, at multiples of 3 up to 15.
                                     std::vector<build::StaticSpec> statics = squareOfStatics(16, 3);
                                     // A stack of 40 at (7, 7), which no single shares because 7
                                     // is not a multiple of 3. Each has a different colour, so the
                                     // mark's mean is tested. 39 × 811 = 31,629 still fits in 15
                                     // bits.
                                     for (int i = 0; i < 40; ++i)
                                         statics.push_back(
                                             {.x = 7, .z = 7, .colour = static_cast<std::uint16_t>(i * 811)});
                                     return statics;
                                 },
                                 false},
                      DetailCase{"TooCloseForMarks", 30, [] { return squareOfStatics(150, 1); }, true},
                      DetailCase{"OnePairTooClose", 40,
                                 [] {
                                     // 64 statics 20 units apart on a 160-unit plan, far enough
                                     // for marks.
                                     std::vector<build::StaticSpec> statics = squareOfStatics(160, 20);
                                     // One static a unit from the one at (0, 0). That single pair
                                     // turns the whole picture to cells.
                                     statics.push_back({.x = 1, .z = 0, .colour = 0x7FFF});
                                     return statics;
                                 },
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

struct LightsCase {
    const char* name;
    int lights;
    std::vector<const char*> shown, notShown;
};

class PictureLights : public Picture, public ::testing::WithParamInterface<LightsCase> {};

// Lights, some of which darken, reaching far beyond the room: drawn whole
// while few, as dots (without their reach, its legend or its cut edge) when
// many.
TEST_P(PictureLights, AreDrawnWholeOrAsDots) {
    const LightsCase& c = GetParam();
    ProjectBuilder b;
    auto& room = b.room("Lit").grid(10, 10).addStatic({.x = 3, .z = 3});
    for (int i = 0; i < c.lights; ++i) {
        // Even lights are cones and odd ones radial. Every third, from i 0, has negative
        // intensity. Reach of 1024 × 1000 goes far past the 10-square grid.
        room.addLight({.type = static_cast<std::int16_t>(i % 2 ? 0x4000 : 0x4100),
                       .x = static_cast<std::uint16_t>(i % 40),
                       .z = static_cast<std::uint16_t>(i / 10),
                       .intensity = static_cast<std::int16_t>(i % 3 ? 4096 : -4096),
                       .inner = 1024,
                       .outer = 1024 * 1000,
                       .outerRange = 1024 * 1000});
    }
    render(b.build(), "0");
    for (const char* text : c.shown) EXPECT_THAT(svg, HasSubstr(text));
    for (const char* text : c.notShown) EXPECT_THAT(svg, Not(HasSubstr(text)));
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, PictureLights,
    ::testing::Values(LightsCase{"Few",
                                 48,
                                 {"class=\"radial-light\"", "class=\"cone-light\"", "black fill:", "dotted edge:"},
                                 {"light-dots", "dots:"}},
                      LightsCase{"Many",
                                 300,
                                 {"class=\"light-dots\"", "300 radial and cone lights", "dots: radial and cone lights"},
                                 {"radial-light", "cone-light", "black fill:", "dotted edge:", "reach-cut"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Room 1 has an empty name, so its title says so instead of leaving a blank.
TEST_F(Picture, HeadsARoomWithoutANameSo) {
    ProjectBuilder b;
    b.room("Named").grid(2, 2);
    b.room("").grid(2, 2).addStatic({.x = 1, .z = 1});
    render(b.build(), "1");
    EXPECT_THAT(svg, HasSubstr("<title>Room 1: (no name)</title>"));
}

// The picture takes in a light's reach; one reaching much further is cut at
// a dotted edge that the legend explains.
TEST_F(Picture, ShowsALightsReachOrMarksWhereItIsCut) {
    // The two rooms differ only in outer reach: 12 × 1024 against 1000 × 1024.
    ProjectBuilder b;
    b.room("Near")
        .grid(4, 4)
        .addStatic({.x = 3, .z = 3})
        .addLight({.type = 0x4000, .x = 8, .z = 8, .inner = 4096, .outer = 12 * 1024});
    b.room("Far")
        .grid(4, 4)
        .addStatic({.x = 3, .z = 3})
        .addLight({.type = 0x4000, .x = 8, .z = 8, .inner = 4096, .outer = 1000 * 1024});
    const std::vector<std::uint8_t> bytes = b.build();

    const std::vector<XmlElement> near = render(bytes, "Near");
    EXPECT_THAT(svg, Not(HasSubstr("reach-cut")));
    EXPECT_THAT(svg, Not(HasSubstr("dotted edge")));
    // The element after the first clipPath is taken as the plan's area. Each circle must lie
    // inside it, with 0.01 pixels allowed for rounding.
    const auto clip = std::find_if(near.begin(), near.end(), [](const XmlElement& e) { return e.name == "clipPath"; });
    ASSERT_NE(clip, near.end());
    const XmlElement& plan = *(clip + 1);
    for (const XmlElement& e : near) {
        if (e.name != "circle") continue;
        const double cx = numberIn(e, "cx"), cy = numberIn(e, "cy"), r = numberIn(e, "r");
        EXPECT_GE(cx - r, numberIn(plan, "x") - 0.01);
        EXPECT_GE(cy - r, numberIn(plan, "y") - 0.01);
        EXPECT_LE(cx + r, numberIn(plan, "x") + numberIn(plan, "width") + 0.01);
        EXPECT_LE(cy + r, numberIn(plan, "y") + numberIn(plan, "height") + 0.01);
    }

    render(bytes, "Far");
    EXPECT_THAT(svg, HasSubstr("class=\"reach-cut\""));
    EXPECT_THAT(svg, HasSubstr("dotted edge: light reaches further than the picture shows"));
}

// Choosing the room by name must give the same bytes as choosing it by index 3. The heading shows
// the name's non-ASCII letters as they are.
TEST_F(Picture, TakesARoomByNameAsByIndex) {
    const std::vector<std::uint8_t> bytes = testing::sampleProject();
    render(bytes, "3");
    const std::string byIndex = svg;
    render(bytes, testing::cafeArgument());
    EXPECT_EQ(svg, byIndex);
    EXPECT_THAT(svg, HasSubstr("Room 3: Caf\u00E9 \u20AC"));
}

}  // namespace
}  // namespace vesmarel
