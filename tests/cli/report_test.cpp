// The HTML report through the executable: well-formed, and what it shows
// matches light's and diff's JSON for the same run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "builder/project_builder.h"
#include "cli/output/room_svg.h"
#include "cli/text/text.h"
#include "examples/example_project.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/xml_check.h"
#include "tests/support/named_cases.h"

namespace vesmarel {
namespace {

using testing::PrintTo;

using build::readFile;
using testing::Cli;
using ::testing::HasSubstr;
using testing::ProgramResult;
using testing::XmlElement;
using Json = nlohmann::json;

// A static's colour in a room as changed, by side.
struct ShownChange {
    // Raw 15-bit colour words as the JSON's "old" and "new" give them; fillOf turns each into the
    // hex fill a picture should use.
    std::uint16_t before = 0;
    std::uint16_t after = 0;
};

// A summary row: statics lit (or held), statics changed, the outside light.
struct SummaryRow {
    // Read from the row's third and fourth cells, and compared with light's "staticsLit" and with
    // the number of entries in its "changed" list.
    std::uint64_t statics = 0;
    std::uint64_t changed = 0;
    // Fifth cell's text: tests expect it empty, "the source", "from room N", or "changed" in a
    // two-file report.
    std::string outside;
};

// A static as a picture draws it.
struct DrawnStatic {
    // The rect's fill attribute, compared with fillOf of the colour the side should show.
    std::string fill;
    // True only when the class attribute is exactly "static changed"; any other class leaves it
    // false.
    bool changed = false;
    // Text of a title element that immediately follows the rect; empty when the next element is
    // anything else.
    std::string tooltip;
    std::string oldHalf;  // the fill of its left half, drawn over it in the old colour
};

// The summary's last row: rooms, statics, statics changed, rooms whose
// outside light was received or changed.
struct TotalRow {
    // Kept as text so it can be compared with countOf's wording for the number of rows, not as a
    // bare number.
    std::string rooms;
    std::uint64_t statics = 0;
    std::uint64_t changed = 0;
    std::string outside;
};

// A changed static's line in a room's listing: the swatches before its colours.
struct ListedSwatches {
    std::string before, after;
};

// What a report shows, read back from its elements.
struct ShownReport {
    // Keyed by the row's data-room index; a later row with the same index overwrites the earlier
    // one.
    std::map<int, SummaryRow> rows;
    TotalRow total;
    std::map<int, bool> open;                                                // each room's section unfolded
    // The side is the last figcaption text seen before the rect, such as "before"/"after" or
    // "old"/"new".
    std::map<int, std::map<std::string, std::map<int, DrawnStatic>>> drawn;  // room, side, static
    // Counts text elements beginning "1 block = " met while inside each room's section.
    std::map<int, int> legends;                                              // room: legends drawn
    // Filled by a regex pass over the raw HTML rather than from the elements, because the swatches
    // are read from the listing's markup text.
    std::map<int, std::map<int, ListedSwatches>> listed;                     // room, static
};

// An absent attribute reads as the empty string, so a comparison such as class == "total" simply
// fails on elements that lack it.
std::string attribute(const XmlElement& e, const std::string& name) {
    const auto it = e.attributes.find(name);
    return it == e.attributes.end() ? "" : it->second;
}

// Reads the flat element list in one pass, carrying the current room and figure side as state
// because a static's rect holds only its own index; then reads the listing lines from the raw
// text. On markup that does not parse it records a failure and returns an empty report.
ShownReport readReport(const std::string& html) {
    std::vector<XmlElement> elements;
    std::string error;
    ShownReport shown;
    if (!testing::readXml(html, elements, error)) {
        ADD_FAILURE() << "not well-formed: " << error;
        return shown;
    }
    // Stays -1 until the first room section is met, so anything drawn before one lands under room
    // -1.
    int room = -1;
    std::string side;
    // Points into a std::map node, which later insertions do not move, so an old-half rect can
    // still update the static drawn just before it.
    DrawnStatic* last = nullptr;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const XmlElement& e = elements[i];
        if (e.name == "tr" && e.attributes.contains("data-room")) {
            // room (a link), name (a link), statics, changed, outside light.
            std::vector<std::string> cells;
            // Collects td texts up to five; an a element overwrites the last td collected, since a
            // linked cell's text sits in the a. For cells "0", "Hall", "3", "1", "" the row
            // becomes statics 3, changed 1, outside "".
            for (std::size_t k = i + 1; k < elements.size() && cells.size() < 5; ++k) {
                if (elements[k].name == "a") cells.back() = elements[k].text;
                if (elements[k].name == "td") cells.push_back(elements[k].text);
            }
            // stoull throws on a cell that is not a number, which ends the test with an error.
            shown.rows[std::stoi(attribute(e, "data-room"))] = {std::stoull(cells[2]), std::stoull(cells[3]), cells[4]};
        } else if (e.name == "tr" && attribute(e, "class") == "total") {
            std::vector<std::string> cells;
            // Four cells: the rooms text, statics, statics changed, and the outside-light text.
            for (std::size_t k = i + 1; k < elements.size() && cells.size() < 4; ++k) {
                if (elements[k].name == "td") cells.push_back(elements[k].text);
            }
            shown.total = {cells[0], std::stoull(cells[1]), std::stoull(cells[2]), cells[3]};
        } else if (e.name == "details" && attribute(e, "class") == "room") {
            // An id of "room-12" gives 12: substr(5) drops the five characters of "room-".
            room = std::stoi(attribute(e, "id").substr(5));
            shown.open[room] = e.attributes.contains("open");
        } else if (e.name == "figcaption") {
            side = e.text;
        } else if (e.name == "rect" && e.attributes.contains("data-static")) {
            // A title counts as the tooltip only when it is the very next element.
            const bool titled = i + 1 < elements.size() && elements[i + 1].name == "title";
            // The assignment yields a reference to the stored value, so last points at the entry
            // in the map.
            last = &(shown.drawn[room][side][std::stoi(attribute(e, "data-static"))] = {
                         attribute(e, "fill"), attribute(e, "class") == "static changed",
                         titled ? elements[i + 1].text : "", ""});
        } else if (e.name == "rect" && attribute(e, "class") == "old-half" && last != nullptr) {
            // An old-half rect is attached to the most recent static rect, so it must follow its
            // static in document order.
            last->oldHalf = attribute(e, "fill");
        } else if (e.name == "text" && e.text.starts_with("1 block = ")) {
            // Counted against whichever room section is current.
            ++shown.legends[room];
        }
    }
    // "    static 7: <i style="background:#848484"></i>0x4210 ... -&gt; <i ...></i>0x7FFF ..."
    const std::regex line(
        R"re(<details class="room" id="room-(\d+)"|    static (\d+): <i style="background:(#[0-9A-F]{6})"></i>0x[0-9A-F]{4} \([\d, ]+\) -&gt; <i style="background:(#[0-9A-F]{6})"></i>)re");
    // The second pass tracks rooms on its own, starting again from no room.
    room = -1;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        // The first group matches only the section header; otherwise the match is a listing line
        // whose groups 2 to 4 hold the static index and its two swatch backgrounds.
        if (m[1].matched) {
            room = std::stoi(m[1]);
        } else {
            shown.listed[room][std::stoi(m[2])] = {m[3], m[4]};
        }
    }
    return shown;
}

// Turns a 15-bit colour into RGB and then hex, so expected fills match the form the report writes.
std::string fillOf(std::uint16_t colour) { return cli::hexColour(cli::rgbOf15BitColour(colour)); }

// The total row adds up the rows above it; a room counts among those whose
// outside light changed when it received light or its light changed, not
// when it was only the source.
void expectTotals(const ShownReport& shown) {
    // The rooms text starts as countOf of the number of rows, so it can be compared with the total
    // row word for word.
    TotalRow sum{countOf(shown.rows.size(), "room", "rooms"), 0, 0, ""};
    std::size_t outside = 0;
    for (const auto& [index, row] : shown.rows) {
        sum.statics += row.statics;
        sum.changed += row.changed;
        // Counts rows whose outside text is non-empty and not "the source", so "from room N" and
        // "changed" both count.
        outside += !row.outside.empty() && row.outside != "the source";
    }
    EXPECT_EQ(shown.total.rooms, sum.rooms);
    EXPECT_EQ(shown.total.statics, sum.statics);
    EXPECT_EQ(shown.total.changed, sum.changed);
    EXPECT_EQ(shown.total.outside, countOf(outside, "room", "rooms"));
}

// Expects the report to show exactly `changes` (room, static: colours) in
// pictures labelled `before` and `after`, every other static unmarked, a
// changed static's left half in its old colour after, its swatches in the
// listing, one legend per room, and only the rooms `changedRooms` unfolded.
void expectPictures(const ShownReport& shown, const std::map<int, std::map<int, ShownChange>>& changes,
                    const std::set<int>& changedRooms, const std::string& before, const std::string& after) {
    // Only rooms with a section are checked here; a room with just a summary row escapes these
    // checks.
    for (const auto& [room, open] : shown.open) {
        SCOPED_TRACE("room " + std::to_string(room));
        // A section must be unfolded exactly when its room is among changedRooms.
        EXPECT_EQ(open, changedRooms.contains(room));
        // A room with no legend counts as 0, so exactly one legend is required.
        EXPECT_EQ(shown.legends.contains(room) ? shown.legends.at(room) : 0, 1);
        const auto roomChanges = changes.find(room);
        // Rooms without changes skip the picture and listing checks.
        if (roomChanges == changes.end() || roomChanges->second.empty()) continue;
        const auto& sides = shown.drawn.at(room);
        // Pairs each side's label with a pointer to the member that side should show, so
        // change.*colourOf picks before or after.
        for (const auto& [side, colourOf] : {std::pair{before, &ShownChange::before}, {after, &ShownChange::after}}) {
            SCOPED_TRACE(side);
            std::size_t marked = 0;
            // Counting every marked static on the side catches marks beyond the expected changes.
            for (const auto& [index, drawn] : sides.at(side)) marked += drawn.changed;
            EXPECT_EQ(marked, roomChanges->second.size());
            for (const auto& [index, change] : roomChanges->second) {
                SCOPED_TRACE("static " + std::to_string(index));
                const DrawnStatic& drawn = sides.at(side).at(index);
                EXPECT_TRUE(drawn.changed);
                EXPECT_EQ(drawn.fill, fillOf(change.*colourOf));
                // Its tooltip reads from the old colour to the new one.
                const std::size_t from = drawn.tooltip.find(cli::staticColourText(change.before));
                const std::size_t to = drawn.tooltip.find(cli::staticColourText(change.after));
                // Both colour texts must appear in the tooltip, the old one first.
                EXPECT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << drawn.tooltip;
                // Only the after side draws an old half, and it is in the old colour.
                EXPECT_EQ(drawn.oldHalf, side == after ? fillOf(change.before) : "");
            }
        }
        for (const auto& [index, change] : roomChanges->second) {
            SCOPED_TRACE("listed static " + std::to_string(index));
            // ASSERT returns from expectPictures alone; the calling test goes on.
            ASSERT_TRUE(shown.listed.contains(room) && shown.listed.at(room).contains(index));
            EXPECT_EQ(shown.listed.at(room).at(index).before, fillOf(change.before));
            EXPECT_EQ(shown.listed.at(room).at(index).after, fillOf(change.after));
        }
    }
}

struct LightingCase {
    const char* name;
    std::vector<std::string> options;  // for both report and light
    bool litFirst;                     // report on a project lit once already: nothing changes
    // Defaults to the example project; a case may give its own builder function, as
    // MarkupInRoomNames does.
    std::vector<std::uint8_t> (*input)() = examples::exampleProject;
};

// Room names that are markup: each lit, one by the other's outside light.
std::vector<std::uint8_t> markupInNames() {
    // Two outside rooms, each with ambient light, one light and one grey static; their names hold
    // <, &, and quotes, which must be escaped or readXml fails.
    build::ProjectBuilder b(3);
    b.room("<Hall> & \"Co\"")
        .outside()
        .ambient(10, 20, 30)
        .addLight({.type = 0x4200, .intensity = 4096, .colour = {200, 100, 50}})
        .addStatic({.x = 1, .z = 1, .colour = testing::kGrey});
    b.room("R&D <b>")
        .outside()
        .ambient(90, 90, 90)
        .addLight({.type = 0x4200, .intensity = 8192, .colour = {10, 10, 10}})
        .addStatic({.x = 2, .z = 1, .colour = testing::kGrey});
    return b.build();
}

class ReportOfLighting : public Cli, public ::testing::WithParamInterface<LightingCase> {};

TEST_P(ReportOfLighting, ShowsWhatLightsJsonSays) {
    const LightingCase& c = GetParam();
    std::string in = project("example.prj", c.input());
    // Lighting in place first with the same options leaves the later runs nothing to change.
    if (c.litFirst) {
        std::vector<std::string> args = {"light", in, "-i"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run(args).exitCode, 0);
    }
    // light's JSON for the same project and options is what the report is checked against.
    std::vector<std::string> light = {"light", in, "-n", "-o", dir.file("x.prj"), "--json"};
    std::vector<std::string> report = {"report", in, "-o", dir.file("report.html")};
    light.insert(light.end(), c.options.begin(), c.options.end());
    report.insert(report.end(), c.options.begin(), c.options.end());
    const ProgramResult lit = run(light);
    ASSERT_EQ(lit.exitCode, 0) << lit.err;
    const ProgramResult made = run(report);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_THAT(made.err, HasSubstr("wrote '" + dir.file("report.html") + "': "));

    // The JSON is an array; its first element describes this project.
    const Json json = Json::parse(lit.out)[0];
    const ShownReport shown = readReport(testing::asString(readFile(dir.file("report.html"))));
    std::map<int, std::map<int, ShownChange>> changes;
    std::set<int> rooms, changedRooms;
    for (const Json& room : json["rooms"]) {
        // Skipped rooms must have no row, which the set comparison below enforces.
        if (room["skipped"].get<bool>()) continue;
        const int index = room["index"].get<int>();
        SCOPED_TRACE("room " + std::to_string(index));
        rooms.insert(index);
        ASSERT_TRUE(shown.rows.contains(index));
        const SummaryRow& row = shown.rows.at(index);
        EXPECT_EQ(row.statics, room["staticsLit"].get<std::uint64_t>());
        EXPECT_EQ(row.changed, room["changed"].size());
        // With nothing received, the text is "the source" for an outside source and empty
        // otherwise; a received room reads "from room N".
        EXPECT_EQ(row.outside, room["received"].is_null()
                                   ? (room["outsideSource"].get<bool>() ? "the source" : "")
                                   : "from room " + std::to_string(room["received"]["from"].get<int>()));
        // A room with changed statics or received light is expected unfolded.
        if (!room["changed"].empty() || !room["received"].is_null()) changedRooms.insert(index);
        for (const Json& s : room["changed"])
            changes[index][s["static"].get<int>()] = {s["old"].get<std::uint16_t>(), s["new"].get<std::uint16_t>()};
    }
    std::set<int> shownRooms;
    for (const auto& [index, row] : shown.rows) shownRooms.insert(index);
    // The rows must be exactly the rooms light did not skip.
    EXPECT_EQ(shownRooms, rooms);
    expectPictures(shown, changes, changedRooms, "before", "after");
    expectTotals(shown);
    if (c.litFirst) {
        // A project lit once already must show no changed statics.
        EXPECT_EQ(json["summary"]["staticsChanged"], 0);
    }
}

// Each case's name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(
    Example, ReportOfLighting,
    ::testing::Values(LightingCase{"EveryRoom", {"--update-outside"}, false},
                      LightingCase{"ChosenRoomsByName", {"--rooms", "Courtyard,4,6", "--update-outside"}, false},
                      LightingCase{"OutsideLightOnly", {"--no-statics", "--update-outside"}, false},
                      LightingCase{"NothingChanges", {}, true},
                      LightingCase{"MarkupInRoomNames", {"--update-outside"}, false, markupInNames}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, ReportOfTwoFilesShowsWhatDiffSays) {
    const std::string old = project("old.prj", testing::sampleProject()), lit = dir.file("lit.prj");
    // Room 3 receives room 2's outside light.
    ASSERT_EQ(run({"light", old, "-o", lit, "--rooms", "0,2,3", "--update-outside"}).exitCode, 0);
    const ProgramResult diff = run({"diff", old, lit, "--json"});
    const ProgramResult made = run({"report", old, lit, "-o", dir.file("report.html")});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    std::map<int, std::map<int, ShownChange>> changes;
    const Json differences = Json::parse(diff.out)["differences"];
    for (const Json& d : differences) {
        // Only colour differences that name a static count as changes; a difference with a null
        // static is skipped.
        if (d["field"] == "colour" && !d["static"].is_null())
            changes[d["room"].get<int>()][d["static"].get<int>()] = {d["old"].get<std::uint16_t>(),
                                                                     d["new"].get<std::uint16_t>()};
    }
    // Three rooms must differ in static colours before the report is checked.
    ASSERT_EQ(changes.size(), 3u);
    const ShownReport shown = readReport(testing::asString(readFile(dir.file("report.html"))));
    // Every slot in use, changed or not.
    EXPECT_EQ(shown.rows.size(), 5u);
    for (const auto& [room, row] : shown.rows) {
        SCOPED_TRACE("room " + std::to_string(room));
        EXPECT_EQ(row.changed, changes.contains(room) ? changes.at(room).size() : 0);
        // A two-file report says "changed" for room 3 and nothing for the other rooms.
        EXPECT_EQ(row.outside, room == 3 ? "changed" : "");
    }
    // The two-file report labels its pictures "old" and "new" instead of "before" and "after".
    expectPictures(shown, changes, {0, 2, 3}, "old", "new");
    expectTotals(shown);
}

// light --report draws what the run changed as report does: the same page
// but for the lines that say what was written.
TEST_F(Cli, LightWritesTheReportOfItsRun) {
    const std::string in = project("in.prj", testing::sampleProject());
    const ProgramResult lit =
        run({"light", in, "-o", dir.file("lit.prj"), "--update-outside", "--report", dir.file("lit.html")});
    ASSERT_EQ(lit.exitCode, 0) << lit.err;
    ASSERT_EQ(run({"report", in, "--update-outside", "-o", dir.file("report.html")}).exitCode, 0);
    // Removes elements of class "fact", then flattens each remaining element to its name, text and
    // attributes, so the two pages must match element by element apart from those.
    const auto withoutFacts = [](const std::string& path) {
        std::vector<XmlElement> elements;
        std::string error;
        EXPECT_TRUE(testing::readXml(testing::asString(readFile(path)), elements, error)) << error;
        std::erase_if(elements, [](const XmlElement& e) { return attribute(e, "class") == "fact"; });
        std::vector<std::string> flat;
        for (const XmlElement& e : elements) {
            std::string line = e.name + " " + e.text;
            for (const auto& [name, value] : e.attributes) line += " " + name + "=" + value;
            flat.push_back(line);
        }
        return flat;
    };
    EXPECT_EQ(withoutFacts(dir.file("lit.html")), withoutFacts(dir.file("report.html")));
}

// A room that only the old file holds is drawn once, with the legend.
TEST_F(Cli, ReportOfTwoFilesGivesTheLegendOfARoomOnlyOneHolds) {
    // The old file holds rooms Kept and Gone; the new holds Kept and an empty slot, so room 1
    // exists only in the old file.
    build::ProjectBuilder old, now;
    old.room("Kept").grid(2, 2).addStatic({.x = 1, .z = 1});
    old.room("Gone").grid(2, 2).addStatic({.x = 1, .z = 1});
    now.room("Kept").grid(2, 2).addStatic({.x = 1, .z = 1});
    now.emptySlot();
    const std::string a = project("old.prj", old.build()), b = project("new.prj", now.build());
    const ProgramResult made = run({"report", a, b, "-o", dir.file("report.html")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const ShownReport shown = readReport(testing::asString(readFile(dir.file("report.html"))));
    // Room 1 must still get exactly one legend, like room 0.
    EXPECT_EQ(shown.legends, (std::map<int, int>{{0, 1}, {1, 1}}));
}

TEST_F(Cli, ReportHeadsARoomWithoutANameSo) {
    build::ProjectBuilder b;
    // A room with an empty name, one static and one light.
    b.room("").grid(4, 4).addStatic({.x = 3, .z = 3}).addLight({.type = 0x4000, .x = 3, .z = 3, .outer = 8192});
    const std::string in = project("in.prj", b.build());
    ASSERT_EQ(run({"report", in, "-o", dir.file("report.html")}).exitCode, 0);
    const std::string html = testing::asString(readFile(dir.file("report.html")));
    // The fallback name appears in the heading, the tooltip title and the summary link.
    EXPECT_THAT(html, HasSubstr("<h2>Room 0: (no name)</h2>"));
    EXPECT_THAT(html, HasSubstr("<title>Room 0: (no name)</title>"));
    EXPECT_THAT(html, HasSubstr(">(no name)</a>"));
}

// A room of statics too close for marks is drawn in cells, and its listing
// names its first statics and says how many more there are.
TEST_F(Cli, ReportOfADenseRoomDrawsCellsAndListsItsFirstStatics) {
    build::ProjectBuilder b;
    // A 25 by 25 grid holding 100 by 100 statics, 10000 in all, under one wide light; the test
    // requires that all 10000 change.
    auto& room = b.room("Dense").grid(25, 25).addLight(
        {.type = 0x4000, .x = 50, .z = 50, .inner = 1024 * 100, .outer = 1024 * 200, .colour = {200, 200, 200}});
    for (std::int16_t z = 0; z < 100; ++z) {
        for (std::int16_t x = 0; x < 100; ++x) room.addStatic({.x = x, .z = z});
    }
    const std::string in = project("in.prj", b.build());
    ASSERT_EQ(run({"report", in, "-o", dir.file("report.html")}).exitCode, 0);
    const std::string html = testing::asString(readFile(dir.file("report.html")));
    const ShownReport shown = readReport(html);
    ASSERT_EQ(shown.rows.at(0).changed, 10000u);
    // Drawn as cells, the room has no static rects, so drawn holds no entry for room 0.
    EXPECT_FALSE(shown.drawn.contains(0));
    EXPECT_THAT(html, HasSubstr("<rect class=\"cell\""));
    // The listing holds 200 statics, followed by a line counting the rest.
    EXPECT_EQ(shown.listed.at(0).size(), 200u);
    EXPECT_THAT(html, HasSubstr("other statics; light --changes lists every one\n</pre>"));
}

struct ReportUsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;
};

class ReportUsage : public Cli, public ::testing::WithParamInterface<ReportUsageCase> {};

TEST_P(ReportUsage, IsRefused) {
    const ProgramResult r = run(GetParam().args);
    // A refused command exits with 2, names the problem on standard error and writes nothing to
    // standard output.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr(GetParam().error));
    EXPECT_THAT(r.out, ::testing::IsEmpty());
}

// Each case's name becomes its test's name.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ReportUsage,
    ::testing::Values(
        ReportUsageCase{"ThreeProjects", {"report", "a.prj", "b.prj", "c.prj"}, "takes one project, or two"},
        ReportUsageCase{"LightingOptionsWithTwo",
                        {"report", "a.prj", "b.prj", "--update-outside"},
                        "need one project: two are compared as they are"},
        ReportUsageCase{"MalformedRooms", {"report", "a.prj", "--rooms", "5-2"}, "--rooms: range '5-2' runs backwards"},
        ReportUsageCase{"LightReportToStandardOutput",
                        {"light", "a.prj", "-o", "b.prj", "--report", "-"},
                        "--report needs the name of a file to write"},
        ReportUsageCase{"LightReportOfSeveral",
                        {"light", "a.prj", "b.prj", "-i", "--report", "r.html"},
                        "--report takes one project"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesmarel
