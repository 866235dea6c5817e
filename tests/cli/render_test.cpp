// render's picture: its legend fits and tells only what the room holds,
// statics are numbered or counted, light reaching past the picture is cut
// with a mark, and --room takes a name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builder/project_builder.h"
#include "cli/text.h"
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

class Picture : public Cli {
protected:
    // The elements of room `room` of `bytes` as render draws it.
    std::vector<XmlElement> render(const std::vector<std::uint8_t>& bytes, const std::string& room) {
        const ProgramResult r = run({"render", project("in.prj", bytes), "--room", room});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        svg = r.out;
        std::vector<XmlElement> elements;
        std::string error;
        EXPECT_TRUE(testing::readXml(r.out, elements, error)) << error;
        return elements;
    }

    std::string svg;
};

std::vector<std::string> textsOfClass(const std::vector<XmlElement>& elements, const std::string& cls) {
    std::vector<std::string> texts;
    for (const XmlElement& e : elements) {
        const auto it = e.attributes.find("class");
        if (e.name == "text" && it != e.attributes.end() && it->second == cls) texts.push_back(e.text);
    }
    return texts;
}

double numberIn(const XmlElement& e, const std::string& name, double fallback = 0) {
    const auto it = e.attributes.find(name);
    return it == e.attributes.end() ? fallback : std::stod(it->second);
}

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
    const double width = numberIn(elements[0], "width");
    std::size_t texts = 0;
    for (const XmlElement& e : elements) {
        if (e.name != "text" || e.attributes.contains("class")) continue;
        ++texts;
        const double size = numberIn(e, "font-size", numberIn(elements[0], "font-size"));
        const double end =
            numberIn(e, "x") + static_cast<double>(cli::columnWidth(e.text)) * size * kWidestAverageLetter;
        EXPECT_LE(end, width) << e.text;
    }
    EXPECT_GT(texts, 8u);
    EXPECT_THAT(svg, HasSubstr("wedges:"));
    EXPECT_THAT(svg, HasSubstr("black fill:"));
}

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

INSTANTIATE_TEST_SUITE_P(
    Rooms, PictureLegend,
    ::testing::Values(LegendCase{"RadialOnly", {kRadial}, true, {"squares:", "circles:"}, {"wedges:", "black fill"}},
                      LegendCase{"ConeOnly", {kCone}, true, {"wedges:"}, {"circles:"}},
                      LegendCase{
                          "NothingButTheGrid", {}, false, {"ambient colour"}, {"squares:", "circles:", "wedges:"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Picture, NumbersEachStaticAndCountsAStack) {
    ProjectBuilder b;
    auto& room = b.room("Stacked").grid(4, 4).addStatic({.x = 1, .z = 1}).addStatic({.x = 9, .z = 1});
    for (int i = 0; i < 73; ++i) room.addStatic({.x = 6, .z = 12});
    room.addStatic({.x = 14, .z = 14});
    const std::vector<XmlElement> elements = render(b.build(), "0");
    EXPECT_THAT(textsOfClass(elements, "number"), ::testing::UnorderedElementsAre("0", "1", "\u00D773", "75"));
    const auto statics = std::count_if(elements.begin(), elements.end(),
                                       [](const XmlElement& e) { return e.attributes.contains("data-static"); });
    EXPECT_EQ(statics, 76);
}

// The picture takes in a light's reach; one reaching much further is cut at
// a dotted edge that the legend explains.
TEST_F(Picture, ShowsALightsReachOrMarksWhereItIsCut) {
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
