// vesmarel-cli end to end: the real executable on files from the builder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>

#include "builder/project_builder.h"
#include "lighting/light_room.h"
#include "project/format/digit_groups.h"
#include "project/format/saver.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/xml_check.h"
#include "tests/support/named_cases.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_under_wine.h"
#include "ui/project_blocks.h"

namespace vesmarel {
namespace {

using build::LightSpec;
using build::ProjectBuilder;
using build::readFile;
using build::StaticSpec;
using build::writeFile;
using testing::caseName;
using testing::Cli;
using testing::decode;
using testing::expectOneErrorLine;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::kGrey;
using testing::PrintTo;
using testing::ProgramResult;
using testing::sampleProject;
using ::testing::StartsWith;
using testing::TempDir;

// ---- list

TEST_F(Cli, ListPrintsOneRowPerSlotWithNamesAsUtf8) {
    // The sample project goes through the real executable, and the whole standard output is
    // compared byte for byte, so any change to the heading, column widths or yes/no wording fails
    // here. Room 1 is an unused slot and is printed as "<empty>" with zero counts.
    const ProgramResult r = run({"list", project("in.prj", sampleProject())});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.err, IsEmpty());
    // The name column is padded by characters, not bytes: "Hall" gets 5 spaces and "Café €" (6
    // characters but more UTF-8 bytes) gets 3, so each name and its padding take 9 columns and the
    // "in use" column lines up.
    EXPECT_EQ(r.out,
              "room  name     in use  outside  statics  radial  cone  uniform\n"
              "   0  Hall     yes     no             3       2     0        0\n"
              "   1  <empty>  no      no             0       0     0        0\n"
              "   2  Yard     yes     yes            2       0     0        1\n"
              "   3  Caf\u00E9 \u20AC   yes     yes            3       0     1        1\n"
              "   4  Stair    yes     no             1       0     0        1\n"
              "   5  Roof     yes     yes            2       0     0        1\n");
}

TEST_F(Cli, ListJsonGivesTheSameRowsAsAnArray) {
    // --json goes after the project path here, so options are accepted after the positional
    // argument.
    const ProgramResult r = run({"list", project("in.prj", sampleProject()), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // nlohmann::json::parse throws on text that is not JSON, so malformed output fails the test
    // with an exception rather than a plain assertion.
    const nlohmann::json rooms = nlohmann::json::parse(r.out);
    ASSERT_TRUE(rooms.is_array());
    ASSERT_EQ(rooms.size(), 6u);
    // Each room is compared as a whole object, so an extra or missing key fails too. The lights
    // are nested under "lights" rather than spread across the row as in the table.
    EXPECT_EQ(rooms[0], nlohmann::json::parse(R"({"index": 0, "name": "Hall", "inUse": true, "outside": false,
        "statics": 3, "lights": {"radial": 2, "cone": 0, "uniform": 0}})"));
    // An empty slot's name is JSON null, not an empty string, and its counts are all zero.
    EXPECT_EQ(rooms[1], nlohmann::json::parse(R"({"index": 1, "name": null, "inUse": false, "outside": false,
        "statics": 0, "lights": {"radial": 0, "cone": 0, "uniform": 0}})"));
    // The parsed name equals the UTF-8 literal, so non-ASCII names reach the JSON as proper
    // Unicode text.
    EXPECT_EQ(rooms[3]["name"], "Caf\u00E9 \u20AC");
    // Room 3 is the only sample room with a cone light, so this row checks that cone and uniform
    // are counted apart.
    EXPECT_EQ(rooms[3]["lights"], nlohmann::json::parse(R"({"radial": 0, "cone": 1, "uniform": 1})"));
    EXPECT_EQ(rooms[5]["outside"], true);
}

TEST_F(Cli, ListJsonKeepsControlCharactersEscaped) {
    // The room name holds ESC (0x1B) and a lone byte 0x81 that is not valid UTF-8 on its own.
    ProjectBuilder b;
    b.room("a\x1B\x81");
    const ProgramResult r = run({"list", project("in.prj", b.build()), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(R"("name": "a\u001b)"));
    // After parsing, ESC survives as itself while the byte 0x81 comes back as U+FFFD, so invalid
    // bytes are replaced rather than passed through.
    EXPECT_EQ(nlohmann::json::parse(r.out)[0]["name"], "a\x1B\uFFFD");
}

TEST_F(Cli, ListOfAProjectWithoutRoomsIsTheHeadingOrAnEmptyArray) {
    // A project built with no rooms. The table form still prints its heading line, and the JSON
    // form is an empty array followed by a newline.
    const std::string path = project("none.prj", ProjectBuilder().build());
    EXPECT_EQ(run({"list", path}).out, "room  name  in use  outside  statics  radial  cone  uniform\n");
    EXPECT_EQ(run({"list", path, "--json"}).out, "[]\n");
}

// ---- check

TEST_F(Cli, CheckReportsAWellFormedFileWithCounts) {
    // The path is kept because the report quotes it exactly as it was given.
    const std::string path = project("in.prj", sampleProject());
    const ProgramResult r = run({"check", path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.err, IsEmpty());
    // The counts follow the list table: statics 3+0+2+3+1+2 = 11; lights are 2 radial, 1 cone and
    // 1+1+1+1 = 4 uniform, 7 in all; rooms 2, 3 and 5 are outside. The byte count goes through
    // digitGroups, so the expected text uses the same grouping as the tool.
    EXPECT_EQ(r.out, "'" + path + "' is well-formed: " + digitGroups(sampleProject().size()) +
                         " bytes\n"
                         "6 room slots (5 in use, 1 empty), 3 outside rooms, 11 statics, 7 lights (2 radial, 1 cone, "
                         "4 uniform)\n"
                         "a re-save is byte-identical\n");
}

// A re-save must reproduce texts that contain zero bytes, so they cannot be stored or cut as C
// strings.
TEST_F(Cli, CheckAcceptsTextsHoldingZeroBytesSinceTheyAreSavedWhole) {
    ProjectBuilder b;
    b.room("r").addStatic({});
    // The length is given explicitly because the std::string constructor from a const char* alone
    // would stop at the first zero byte and drop "b".
    b.textA(std::string("a\0b", 3)).slot(1, std::string("\0", 1));
    const ProgramResult r = run({"check", project("in.prj", b.build())});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("a re-save is byte-identical"));
}

TEST_F(Cli, CheckFindsBytesAfterTheTrailerAndFails) {
    // sampleProject(10) is the sample with 10 extra bytes, as the expected messages below show.
    // The file still loads, but check treats it as a failure.
    const std::string path = project("in.prj", sampleProject(10));
    const ProgramResult r = run({"check", path});
    // Loading is not enough for check: exit code 2 means the file was found not to be well-formed.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, StartsWith("'" + path + "' loads but is not well-formed: 10 bytes follow the trailer\n"));
    // Standard output explains that a re-save would stop at the trailer and be exactly 10 bytes
    // shorter.
    EXPECT_THAT(r.out, HasSubstr("a re-save is not byte-identical: it ends at the trailer, 10 bytes shorter\n"));
    // Besides the report on standard output, the finding also appears as one error line on
    // standard error.
    expectOneErrorLine(r, "'" + path + "' is not well-formed: 10 bytes follow the trailer");
}

// Describes one unreadable input: either no file at all, or the sample cut to a prefix.
struct BrokenFileCase {
    const char* name;
    // The prefix length must stay below the sample's size. A larger value would make resize pad
    // the file rather than cut it.
    std::size_t keptBytes;  // the file is cut here; 0 = no file at all
};

class CliBrokenFile : public Cli, public ::testing::WithParamInterface<BrokenFileCase> {};

// Every command reports the loader's own message and exit code 2.
TEST_P(CliBrokenFile, EveryCommandGivesTheLoadersErrorAndCode2) {
    // By default the path points to a file that is never created, which is the Missing case.
    std::string path = dir.file("missing.prj");
    if (GetParam().keptBytes > 0) {
        auto bytes = sampleProject();
        // resize keeps only the first keptBytes bytes, so the loader meets the end of the file
        // partway through the layout.
        bytes.resize(GetParam().keptBytes);
        path = project("cut.prj", bytes);
    }
    // The library loader is run on the same file, so the expected message comes from the loader
    // itself rather than from a string copied into the test.
    Project unused;
    LoadReport report;
    // A nonzero result from the loader means failure. Without this guard a cut that still loaded
    // would make the loop below compare against an empty error.
    ASSERT_NE(loadProjectAndProcessBlocks(path.c_str(), unused, &report), 0);

    // The list covers every command that reads a project. light gets an output path, so the test
    // can check that a load failure writes nothing.
    const std::vector<std::vector<std::string>> commands = {{"list", path},
                                                            {"list", path, "--json"},
                                                            {"check", path},
                                                            {"render", path, "--room", "0"},
                                                            {"light", path, "-o", dir.file("out.prj")}};
    for (const auto& args : commands) {
        // SCOPED_TRACE tags each failure with the command name, since the same assertions run five
        // times.
        SCOPED_TRACE(args.front());
        const ProgramResult r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_THAT(r.out, IsEmpty());
        expectOneErrorLine(r, report.error);
    }
    // Checked once after all commands: a light run that could not load its input must not create
    // out.prj.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.prj")));
}

// The cut points fall in the header (10), inside a room (300) and just before the trailer (31000).
// Each has to produce the loader's own message.
INSTANTIATE_TEST_SUITE_P(Files, CliBrokenFile,
                         ::testing::Values(BrokenFileCase{"Missing", 0}, BrokenFileCase{"CutInTheHeader", 10},
                                           BrokenFileCase{"CutInsideARoom", 300},
                                           BrokenFileCase{"CutBeforeTheTrailer", 31000}),
                         caseName);

TEST_F(Cli, MessagesQuoteThePathAsGiven) {
    // The file name contains a space. The message must quote the path exactly as given, followed
    // by the reason after "': ".
    const ProgramResult r = run({"check", dir.file("no such.prj")});
    EXPECT_THAT(r.err, StartsWith("vesmarel-cli: cannot open '" + dir.file("no such.prj") + "': "));
}

// Paths arrive in the system's narrow encoding (ANSI on Windows) and are
// printed as UTF-8.
TEST_F(Cli, MessagesPrintNonAsciiPathsAsUtf8) {
#ifdef _WIN32
    // On Windows the argument is passed in the ANSI code page, where é is the single byte 0xE9.
    // The test expects the tool to convert it to UTF-8 in its message.
    const std::string name = "caf\xE9.prj";  // Windows-1252, Wine's and Western Windows' ANSI code page
#else
    const std::string name = "caf\u00E9.prj";
#endif
    // The file does not exist, so the run fails with a message that quotes the converted name.
    const ProgramResult r = run({"check", dir.path().string() + "/" + name});
    EXPECT_EQ(r.exitCode, 2);
    // On every platform the name appears in standard error as UTF-8 é, whatever encoding it
    // arrived in.
    EXPECT_THAT(r.err, HasSubstr("caf\u00E9.prj': "));
}

// ---- light

struct LightCase {
    // One light invocation: the extra command-line options, the rooms the tool should light, and
    // the matching LightingOptions for the library call.
    const char* name;
    std::vector<std::string> options;
    // The rooms are listed ascending and without duplicates, the form the options are expected to
    // reduce to.
    std::vector<std::int32_t> rooms;  // what the dialog would light
    LightingOptions lighting;
    // This text is only appended to the expected summary when lighting.updateOutside is set.
    const char* outsideSummary;  // the end of the summary line, with --update-outside only
};

// What a light run counts.
struct LightCounts {
    // These match the fields of the JSON report's "summary" object and the clauses of the summary
    // line on standard error.
    std::size_t roomsLit = 0, roomsSkipped = 0, staticsLit = 0, staticsChanged = 0;
};

// Expected values are worked out from the decoded projects before and after, not written into the
// cases.
class CliLight : public Cli, public ::testing::WithParamInterface<LightCase> {
protected:
    // What one OK of the dialog over the case's rooms counts, `lit` being what it makes of `input`.
    static LightCounts expectedCounts(const std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& lit,
                                      const LightCase& c) {
        // Both the input and the expected output are decoded, so colour changes can be compared
        // static by static.
        const Project before = decode(input).project, after = decode(lit).project;
        LightCounts n;
        for (std::int32_t room : c.rooms) {
            // Every room in c.rooms must be a valid index of the sample project, which has six
            // slots.
            const Room& r = before.rooms[static_cast<std::size_t>(room)];
            // A bool adds 0 or 1, so only non-empty slots count as lit.
            n.roomsLit += !r.isEmptySlot();
            // With lightStatics, every static of a lit room counts as lit, whether or not its
            // colour actually changes.
            if (c.lighting.lightStatics && !r.isEmptySlot()) n.staticsLit += r.statics.size();
            // Statics are compared by position, which assumes lighting keeps the same statics in
            // the same order. A static counts as changed when its colour differs.
            for (std::size_t i = 0; i < r.statics.size(); ++i) {
                n.staticsChanged +=
                    r.statics[i].colour != after.rooms[static_cast<std::size_t>(room)].statics[i].colour;
            }
        }
        // Whatever was chosen but not lit is an empty slot. For EmptySlotChosen, rooms {1} gives 0
        // lit and 1 skipped.
        n.roomsSkipped = c.rooms.size() - n.roomsLit;
        return n;
    }

    // Builds the one summary line the tool writes to standard error after a successful light run.
    static std::string expectedSummary(const std::string& output, const LightCounts& n, const LightCase& c) {
        // Only exactly 1 takes the singular: "1 room", but "0 rooms" and "2 rooms".
        const auto count = [](std::size_t k, const char* one, const char* many) {
            return std::to_string(k) + " " + (k == 1 ? one : many);
        };
        // The skipped clause appears only when some slot was skipped, and "changed colour" takes a
        // bare number. For the default case, rooms 0, 2, 3, 4 and 5 are all in use, giving "5
        // rooms lit, 11 statics lit, …".
        return "vesmarel-cli: wrote '" + output + "': " + count(n.roomsLit, "room", "rooms") + " lit, " +
               (n.roomsSkipped ? count(n.roomsSkipped, "empty slot", "empty slots") + " skipped, " : "") +
               count(n.staticsLit, "static", "statics") + " lit, " + std::to_string(n.staticsChanged) +
               " changed colour" + (c.lighting.updateOutside ? std::string(", ") + c.outsideSummary : "") + "\n";
    }
};

// The bytes, the summary line and the JSON report's counts: a room that the
// options name more than once is lit and counted once.
TEST_P(CliLight, WritesWhatLightRoomOverTheChosenRoomsGives) {
    const LightCase& c = GetParam();
    const auto input = sampleProject();
    const std::string in = project("in.prj", input), out = dir.file("out.prj");
    std::vector<std::string> args = {"light", in, "-o", out};
    // Case options go after -o, so their position in the argument list is also exercised.
    args.insert(args.end(), c.options.begin(), c.options.end());

    const ProgramResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The expected bytes come from lightWithLightRoom over the case's rooms. The tool is compared
    // with the library path, not with stored bytes.
    const auto expected = testing::lightWithLightRoom(input, c.rooms, c.lighting);
    const LightCounts counts = expectedCounts(input, expected, c);
    EXPECT_EQ(readFile(out), expected);
    // With neither --changes nor --json, standard output must stay empty and only the summary line
    // goes to standard error.
    EXPECT_EQ(r.out, "") << "the listing comes with --changes only";
    EXPECT_EQ(r.err, expectedSummary(out, counts, c));
    // Writing to a separate output must leave the input's bytes untouched.
    EXPECT_EQ(readFile(in), input);

    // The same run with --json writes out.prj again and prints a JSON array with one report per
    // project.
    args.push_back("--json");
    const ProgramResult json = run(args);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // .at(0) throws if the output is not an array with at least one element, which fails the test
    // instead of reading past the end.
    const nlohmann::json report = nlohmann::json::parse(json.out).at(0);
    // Duplicate rooms are reported once: "5,3,5" gives two room entries, not three.
    EXPECT_EQ(report["rooms"].size(), c.rooms.size());
    EXPECT_EQ(report["summary"]["roomsLit"], counts.roomsLit);
    EXPECT_EQ(report["summary"]["roomsSkipped"], counts.roomsSkipped);
    EXPECT_EQ(report["summary"]["staticsLit"], counts.staticsLit);
    EXPECT_EQ(report["summary"]["staticsChanged"], counts.staticsChanged);
}

// Room selections merge into a sorted set. For example, "3-5,2-4,Yard,2" is 3,4,5 ∪ 2,3,4 ∪ {2} ∪
// {2} = {2,3,4,5}. The outside source is the first chosen outside room, which is why "3-5" makes
// room 3 the source.
INSTANTIATE_TEST_SUITE_P(
    Options, CliLight,
    ::testing::Values(
        LightCase{"DefaultsAreTheDialogsPreselection",
                  {},
                  {0, 2, 3, 4, 5},
                  {.lightStatics = true, .updateOutside = false},
                  ""},
        LightCase{"UpdateOutside",
                  {"--update-outside"},
                  {0, 2, 3, 4, 5},
                  {.lightStatics = true, .updateOutside = true},
                  "2 outside rooms received light from room 2"},
        LightCase{"UpdateOutsideWithoutStatics",
                  {"--no-statics", "--update-outside"},
                  {0, 2, 3, 4, 5},
                  {.lightStatics = false, .updateOutside = true},
                  "2 outside rooms received light from room 2"},
        LightCase{"ChosenRoomsInAscendingOrder",
                  {"--rooms", "5,3,5"},
                  {3, 5},
                  {.lightStatics = true, .updateOutside = false},
                  ""},
        // Room 2 is Yard, the first outside room: named by two ranges, by name and alone.
        LightCase{"RoomsNamedTwiceAreLitOnce",
                  {"--rooms", "3-5,2-4,Yard,2", "--update-outside"},
                  {2, 3, 4, 5},
                  {.lightStatics = true, .updateOutside = true},
                  "2 outside rooms received light from room 2"},
        // Room 3 comes first, so it gives its light to room 5; 4 is inside.
        LightCase{"FirstChosenOutsideRoomIsTheSource",
                  {"--rooms", "3-5", "--update-outside"},
                  {3, 4, 5},
                  {.lightStatics = true, .updateOutside = true},
                  "1 outside room received light from room 3"},
        LightCase{"OutsideSourceWithoutReceivers",
                  {"--rooms", "0-2", "--update-outside"},
                  {0, 1, 2},
                  {.lightStatics = true, .updateOutside = true},
                  "0 outside rooms received light"},
        LightCase{"EmptySlotChosen", {"--rooms", "1"}, {1}, {.lightStatics = true, .updateOutside = false}, ""},
        LightCase{
            "NothingToDo", {"--no-statics"}, {0, 2, 3, 4, 5}, {.lightStatics = false, .updateOutside = false}, ""},
        // --room-name adds one exact name to --rooms: Yard is room 2.
        LightCase{"RoomNameWithRooms",
                  {"--rooms", "3", "--room-name", "Yard"},
                  {2, 3},
                  {.lightStatics = true, .updateOutside = false},
                  ""}),
    caseName);

// Guards the other light tests: if lighting left every colour unchanged, comparing against the
// library result would prove nothing.
TEST_F(Cli, LightChangesColoursOnlyWhereTheLightsReach) {
    const auto input = sampleProject();
    const std::string in = project("in.prj", input);
    // Passing the input path as -o overwrites the project in place.
    ASSERT_EQ(run({"light", in, "-o", in}).exitCode, 0);
    const Project before = decode(input).project, after = decode(readFile(in)).project;
    // Sanity of the fixture: the lights do change colours, so the comparisons
    // against lightRoom above are not between unchanged files.
    EXPECT_NE(after.rooms[0].statics[0].colour, before.rooms[0].statics[0].colour);
    // Two rooms with different light kinds are sampled: room 0 has radial lights, room 3 a cone
    // and a uniform light.
    EXPECT_NE(after.rooms[3].statics[1].colour, before.rooms[3].statics[1].colour);
}

TEST_F(Cli, LightCanOverwriteItsInput) {
    const auto input = sampleProject();
    const std::string in = project("in.prj", input);
    const ProgramResult r = run({"light", in, "-o", in, "--update-outside"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The expected file is rebuilt by calling lightRoom directly instead of going through
    // lightWithLightRoom.
    LoadedProject expected = decode(input);
    // One OutsideLight is shared across all the calls, and rooms go in ascending order, so light
    // gathered from an earlier outside room can reach later ones.
    OutsideLight outside;
    for (std::int32_t room : {0, 2, 3, 4, 5})
        lightRoom(expected.project, outside, room, {.lightStatics = true, .updateOutside = true});
    // The bulk table and trailer from the decode are dereferenced, so the decode must have
    // produced them. They are written back unchanged around the lit project.
    EXPECT_EQ(readFile(in), encodeProject(expected.project, *expected.bulkTable, *expected.trailer));
    // The folder must hold only the input afterwards: no temporary or backup file may be left
    // behind.
    EXPECT_EQ(filesInDir(), std::vector<std::string>{in});
}

TEST_F(Cli, LightSaysWhenBytesAfterTheTrailerAreDropped) {
    // The input carries 3 bytes after its trailer. light still succeeds, but says what it left
    // out.
    const ProgramResult r = run({"light", project("in.prj", sampleProject(3)), "-o", dir.file("out.prj")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("; the 3 bytes after the trailer were dropped\n"));
    // The output has exactly the size of the sample without the extra bytes, because lighting
    // changes colours but not the layout.
    EXPECT_EQ(readFile(dir.file("out.prj")).size(), sampleProject().size());
}

// One failing invocation, with placeholder tokens in its arguments, the expected exit code, and a
// substring of the single error line.
struct FailureCase {
    const char* name;
    // Arguments; "IN" is replaced by a good project, "BAD" by a cut one,
    // "TARGET" by an existing file, "DIR" by the test's folder.
    std::vector<std::string> args;
    int exitCode;
    // Only a part of the error is matched, so a case can check a prefix such as "cannot save '"
    // without the path.
    const char* message;  // part of the error
};

class CliFailure : public Cli, public ::testing::WithParamInterface<FailureCase> {};

// Whatever fails, the target keeps its bytes and no file appears.
TEST_P(CliFailure, WritesNothing) {
    // Three files are prepared: a good project, the first 1000 bytes of the sample (which cannot
    // load), and a target holding the three bytes "old".
    const std::string in = project("in.prj", sampleProject());
    auto cut = sampleProject();
    cut.resize(1000);
    const std::string bad = project("bad.prj", cut);
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    const std::string target = project("target.prj", old);
    // The folder listing is taken after the fixtures exist, so any file the failed run creates
    // shows up as a difference.
    const auto before = filesInDir();

    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) {
        std::string arg = a;
        // Tokens are replaced in this order, and only the first occurrence of each in an argument.
        // "DIR" becomes the test folder, so "DIRmissing/out.prj" names a subfolder that does not
        // exist.
        for (const auto& [token, value] :
             {std::pair<std::string, std::string>{"IN", in}, {"BAD", bad}, {"TARGET", target}, {"DIR", dir.file("")}}) {
            if (const auto at = arg.find(token); at != std::string::npos) arg.replace(at, token.size(), value);
        }
        args.push_back(arg);
    }
    const ProgramResult r = run(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    // Every failure message starts with the tool's name, whether it comes from option parsing,
    // loading or saving.
    EXPECT_THAT(r.err, StartsWith("vesmarel-cli"));
    EXPECT_THAT(r.err, HasSubstr(GetParam().message));
    // Exactly one newline means one error line, with no usage text or extra lines.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(filesInDir(), before);
    // Nothing may reach standard output, not even with -o -, where the project would otherwise
    // have been written there.
    EXPECT_EQ(r.rawOut, "");
}

// The two RoomOutOfRange cases show that a bad index is only found after loading, since the
// message follows the quoted path ("': "). A backwards range is found before loading: with a
// missing input, the error is still about "5-2" rather than about opening the file. The list of
// names leaves out empty slot 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    ::testing::Values(
        FailureCase{"OutputInAMissingFolder", {"light", "IN", "-o", "DIRmissing/out.prj"}, 2, "cannot save '"},
        FailureCase{"ReportInAMissingFolder",
                    {"light", "IN", "-o", "TARGET", "--report", "DIRmissing/r.html"},
                    2,
                    "cannot save '"},
        FailureCase{"RoomOutOfRangeToStandardOutput",
                    {"light", "IN", "-o", "-", "--rooms", "0,6"},
                    2,
                    "': --rooms: room 6 does not exist: the project has rooms 0 to 5"},
        FailureCase{"RoomOutOfRange",
                    {"light", "IN", "-o", "TARGET", "--rooms", "0,6"},
                    2,
                    "': --rooms: room 6 does not exist: the project has rooms 0 to 5"},
        FailureCase{"RoomListBackwards",
                    {"light", "IN", "-o", "TARGET", "--rooms", "4-2"},
                    2,
                    "--rooms: range '4-2' runs backwards"},
        FailureCase{"RoomListSyntaxBeforeLoading",
                    {"light", "DIRnothing.prj", "-o", "TARGET", "--rooms", "3,5-2"},
                    2,
                    "light: --rooms: range '5-2' runs backwards"},
        FailureCase{"UnknownRoomName",
                    {"light", "IN", "-o", "TARGET", "--rooms", "Hall,Attic"},
                    2,
                    "': --rooms: no room is named 'Attic'; the rooms are 0 'Hall', 2 'Yard', 3 'Caf\u00E9 \u20AC', "
                    "4 'Stair', 5 'Roof'"},
        FailureCase{"MalformedInput", {"light", "BAD", "-o", "TARGET"}, 2, "'"},
        FailureCase{"MissingInput", {"light", "DIRnothing.prj", "-o", "TARGET"}, 2, "cannot open '"},
        FailureCase{
            "RenderIntoAMissingFolder", {"render", "IN", "--room", "0", "-o", "DIRmissing/r.svg"}, 2, "cannot write '"},
        FailureCase{"RenderRoomOutOfRange",
                    {"render", "IN", "--room", "6", "-o", "TARGET"},
                    2,
                    "--room: room 6 does not exist: the project has rooms 0 to 5"},
        FailureCase{"RenderRoomNamedByNoRoom",
                    {"render", "IN", "--room", "two", "-o", "TARGET"},
                    2,
                    "--room: no room is named 'two'; the rooms are 0 'Hall', 2 'Yard'"},
        FailureCase{
            "RenderEmptySlot", {"render", "IN", "--room", "1", "-o", "TARGET"}, 2, "--room: room 1 is an empty slot"}),
    caseName);

// One invocation that would write a report or picture onto a project file, with placeholder tokens
// in the arguments.
struct OverAProjectCase {
    const char* name;
    // Arguments; "P" is replaced by the project, "LINK" by a symbolic link to
    // it, "SAME" by another hard link of it, "OUT" by a new file's name.
    std::vector<std::string> args;
};

// Clashes are detected by file identity, so a symbolic or hard link to the project counts as the
// project.
class CliTextOverAProject : public Cli, public ::testing::WithParamInterface<OverAProjectCase> {};

// A page or a picture never takes the place of a project of the run,
// whatever name leads to it: the run is refused and writes nothing.
TEST_P(CliTextOverAProject, IsRefusedAndWritesNothing) {
    const std::vector<std::uint8_t> bytes = sampleProject();
    const std::string p = project("p.prj", bytes);
    // The symbolic link may fail to be created on some systems. Only the cases that use it are
    // skipped below.
    const testing::SymbolicLink link(p, dir.file("link.prj"));
    // This create_hard_link overload throws on failure, so every case can count on same.prj
    // existing.
    std::filesystem::create_hard_link(p, dir.file("same.prj"));
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) {
        // GTEST_SKIP returns from the test body, so a LINK case does not run without the link.
        if (a == "LINK" && !link.error().empty()) GTEST_SKIP() << "no symbolic links here: " << link.error();
        // Unlike the failure cases, tokens here must match a whole argument; they are not replaced
        // inside longer text.
        args.push_back(a == "P"      ? p
                       : a == "LINK" ? dir.file("link.prj")
                       : a == "SAME" ? dir.file("same.prj")
                       : a == "OUT"  ? dir.file("out.prj")
                                     : a);
    }
    // Both links exist before this listing, so only files written by the run would show up as new.
    const auto before = filesInDir();

    const ProgramResult r = run(args);
    EXPECT_EQ(r.exitCode, 2);
    // The message names both paths, the file that would be written and the project it would
    // replace.
    EXPECT_THAT(r.err, HasSubstr("will not write '"));
    EXPECT_THAT(r.err, HasSubstr("' over the project '"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Every case points its output at p.prj, directly or through a link, so p.prj keeps its bytes
    // only if the refusal happened before any write.
    EXPECT_EQ(readFile(p), bytes);
    EXPECT_EQ(filesInDir(), before);
}

// The cases cover the input lit in place, a separate output, a report path that reaches the
// project through a symbolic link or another hard link, and render's -o.
INSTANTIATE_TEST_SUITE_P(
    Outputs, CliTextOverAProject,
    ::testing::Values(OverAProjectCase{"LightReportOnTheProjectLitInPlace", {"light", "P", "-i", "--report", "P"}},
                      OverAProjectCase{"LightReportOnTheInput", {"light", "P", "-o", "OUT", "--report", "P"}},
                      OverAProjectCase{"LightReportOnTheOutput", {"light", "P", "-o", "OUT", "--report", "OUT"}},
                      OverAProjectCase{"LightReportThroughALink", {"light", "P", "-i", "--report", "LINK"}},
                      OverAProjectCase{"LightReportOnAnotherHardLink", {"light", "P", "-i", "--report", "SAME"}},
                      OverAProjectCase{"ReportOverItsProject", {"report", "P", "-o", "P"}},
                      OverAProjectCase{"ReportOverTheSecondProject", {"report", "P", "SAME", "-o", "LINK"}},
                      OverAProjectCase{"RenderOverItsProject", {"render", "P", "--room", "0", "-o", "SAME"}}),
    testing::caseName);

// One invocation whose backup, report or project paths collide, with the expected message written
// using "DIR/" for the test folder.
struct KeptApartCase {
    const char* name;
    // Arguments; "P" is replaced by the project, "Q" by a second project
    // named as P's backup, "OUT" by a new file's name.
    std::vector<std::string> args;
    // "DIR/" may occur more than once in the message, since it names both clashing paths.
    const char* message;  // with the paths in the test's folder as "DIR/"
};

class CliRunFilesKeptApart : public Cli, public ::testing::WithParamInterface<KeptApartCase> {};

// No file that a run writes takes the place of another file of the run: a
// backup, a report, a project and standard output are compared as files,
// and a clash is a usage error that names both, with nothing written.
TEST_P(CliRunFilesKeptApart, IsAUsageErrorAndWritesNothing) {
    const std::vector<std::uint8_t> bytes = sampleProject();
    // q is a different project (the sample with 3 extra bytes) sitting at the name a simple backup
    // of p.prj would take.
    const std::vector<std::uint8_t> other = sampleProject(3);
    const std::string p = project("p.prj", bytes);
    const std::string q = project("p.prj~", other);
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) {
        std::string arg = a;
        // Only the first "DIR/" in each argument is replaced, which is enough because every
        // argument names at most one path.
        for (const auto& [token, value] : {std::pair<std::string, std::string>{"DIR/", dir.file("")}})
            if (const auto at = arg.find(token); at != std::string::npos) arg.replace(at, token.size(), value);
        args.push_back(arg);
    }
    const auto before = filesInDir();

    const ProgramResult r = run(args);
    EXPECT_EQ(r.exitCode, 2);
    std::string message = GetParam().message;
    while (message.find("DIR/") != std::string::npos) message.replace(message.find("DIR/"), 4, dir.file(""));
    EXPECT_THAT(r.err, HasSubstr(message));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(readFile(p), bytes);
    // Both projects must be untouched: the run is refused before any write, including the backup.
    EXPECT_EQ(readFile(q), other);
    EXPECT_EQ(filesInDir(), before);
    EXPECT_EQ(r.rawOut, "");
}

// The backup name depends on the options: "-b" gives "~", numbered gives ".~1~", and --suffix
// replaces "~". In the last case the second project is exactly p.prj's backup name, so the backup
// itself is refused.
INSTANTIATE_TEST_SUITE_P(
    Files, CliRunFilesKeptApart,
    ::testing::Values(KeptApartCase{"ReportOverTheBackup",
                                    {"light", "DIR/p.prj", "-i", "-b", "--report", "DIR/p.prj~"},
                                    "--report: will not write 'DIR/p.prj~' over the backup 'DIR/p.prj~'"},
                      KeptApartCase{"ReportOverTheNumberedBackup",
                                    {"light", "DIR/p.prj", "-i", "--backup=numbered", "--report", "DIR/p.prj.~1~"},
                                    "--report: will not write 'DIR/p.prj.~1~' over the backup 'DIR/p.prj.~1~'"},
                      KeptApartCase{"ReportOverTheBackupOfItsSuffix",
                                    {"light", "DIR/p.prj", "-i", "--suffix=.html", "--report", "DIR/p.prj.html"},
                                    "--report: will not write 'DIR/p.prj.html' over the backup 'DIR/p.prj.html'"},
                      KeptApartCase{"BackupOverAnotherProjectOfTheRun",
                                    {"light", "-i", "-b", "DIR/p.prj", "DIR/p.prj~"},
                                    "--backup: will not write 'DIR/p.prj~' over the project 'DIR/p.prj~'"}),
    testing::caseName);

#ifndef _WIN32
// /dev/stdout leads to the same file as standard output. Because the project is being written
// there with -o -, the report must not also go there.
INSTANTIATE_TEST_SUITE_P(StandardOutput, CliRunFilesKeptApart,
                         ::testing::Values(KeptApartCase{
                             "ReportThroughStandardOutputOverTheProjectWritten",
                             {"light", "DIR/p.prj", "-o", "-", "--report", "/dev/stdout"},
                             "--report: will not write '/dev/stdout' over standard output"}),
                         testing::caseName);

// Standard output opened on the project itself (`1<>p.prj`), which the
// shell does not empty: the run is refused and the project kept.
TEST_F(Cli, StandardOutputOnAProjectOfTheRunIsRefused) {
    const std::vector<std::uint8_t> bytes = sampleProject();
    const std::string p = project("p.prj", bytes);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"report", p}, std::vector<std::string>{"light", p, "-o", dir.file("out.prj")}}) {
        SCOPED_TRACE(command[0]);
        // sh runs "p=$1; shift; exec … 1<>$p": "sh" becomes $0 and p becomes $1. After the shift
        // the rest is the tool's command line. 1<> opens the project read-write as standard output
        // without emptying it.
        std::vector<std::string> args = {"-c", "p=$1; shift; exec \"$@\" 1<>\"$p\"", "sh", p,
                                         testing::hostPath(VESMAREL_CLI)};
        args.insert(args.end(), command.begin(), command.end());
        // The tool is started through /bin/sh instead of run(), because the redirection is done by
        // the shell.
        const ProgramResult r = testing::runProgram("/bin/sh", args, scratch.path());
        EXPECT_EQ(r.exitCode, 2) << r.err;
        // The message names standard output and the project, showing the tool compares its
        // standard output with the files of the run.
        EXPECT_THAT(r.err, HasSubstr("will not write standard output over the project '" + p + "'"));
        EXPECT_EQ(readFile(p), bytes);
        // light must refuse before writing its -o file too, not just avoid standard output.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.prj")));
    }
}
#endif

// ---- render

// A cone light's wedge: the directions it spans, in degrees from +x towards
// +z, and whether it is drawn for the outer cone (dashed) or the inner one.
struct Wedge {
    bool outer;
    double from, to;
};

// One room to draw, with the expected number of markers of each class and the expected wedges.
struct RenderCase {
    const char* name;
    int room;
    std::size_t statics, radialLights, coneLights;
    // The order matches the sort in wedgesOf, so the two lists can be compared element by element.
    std::vector<Wedge> wedges;  // outer ones first, each kind by direction
};

class CliRender : public Cli, public ::testing::WithParamInterface<RenderCase> {};

// An element counts only if its class attribute equals cls exactly, so an element carrying several
// classes would not count.
std::size_t countClass(const std::vector<testing::XmlElement>& elements, const std::string& cls) {
    return static_cast<std::size_t>(std::count_if(elements.begin(), elements.end(), [&](const auto& e) {
        const auto it = e.attributes.find("class");
        return it != e.attributes.end() && it->second == cls;
    }));
}

// The wedges drawn, read back from their paths "Mcx,cyLx1,y1Ar,r 0 0,1 x2,y2Z".
std::vector<Wedge> wedgesOf(const std::vector<testing::XmlElement>& elements) {
    std::vector<Wedge> wedges;
    for (const auto& e : elements) {
        // Only paths with a fill-opacity attribute are wedges. Other paths are ignored.
        if (e.name != "path" || !e.attributes.contains("fill-opacity")) continue;
        const std::string& d = e.attributes.at("d");
        double cx = 0, cy = 0, x1 = 0, y1 = 0, rx = 0, ry = 0, x2 = 0, y2 = 0;
        // All eight numbers must be read, and the arc flags must be exactly "0 0,1". EXPECT rather
        // than ASSERT lets a bad path still add a wedge built from zeros, so the later comparisons
        // also report it.
        EXPECT_EQ(
            std::sscanf(d.c_str(), "M%lf,%lfL%lf,%lfA%lf,%lf 0 0,1 %lf,%lfZ", &cx, &cy, &x1, &y1, &rx, &ry, &x2, &y2),
            8)
            << d;
        // atan2 gives -180 to 180, which is moved to 0 to 360. For example, an endpoint straight
        // along -y from the centre gives -90, then 270.
        const auto direction = [&](double x, double y) {
            const double degrees = std::atan2(y - cy, x - cx) * 180 / std::numbers::pi;
            return degrees < 0 ? degrees + 360 : degrees;
        };
        // A dashed stroke marks the outer cone; a solid one marks the inner cone.
        wedges.push_back({e.attributes.contains("stroke-dasharray"), direction(x1, y1), direction(x2, y2)});
    }
    // Outer wedges sort before inner ones, and each group sorts by start direction, so the output
    // order of the file does not matter.
    std::sort(wedges.begin(), wedges.end(),
              [](const Wedge& a, const Wedge& b) { return a.outer != b.outer ? a.outer : a.from < b.from; });
    return wedges;
}

TEST_P(CliRender, DrawsAWellFormedSvgWithAMarkerPerStaticAndEachLight) {
    const RenderCase& c = GetParam();
    // Each case renders one room of the sample. The SVG goes to a file first and to standard
    // output later.
    const std::string in = project("in.prj", sampleProject()), svg = dir.file("room.svg");
    const ProgramResult toFile = run({"render", in, "--room", std::to_string(c.room), "-o", svg});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_THAT(toFile.out, IsEmpty());
    // Rendering to a file prints nothing on either stream.
    EXPECT_THAT(toFile.err, IsEmpty());
    const auto bytes = readFile(svg);
    const std::string document(bytes.begin(), bytes.end());

    std::vector<testing::XmlElement> elements;
    std::string error;
    // The XML is parsed by the test helper, which fills elements in document order; the first one
    // must be the root.
    ASSERT_TRUE(testing::readXml(document, elements, error)) << error;
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ(elements[0].name, "svg");
    // Without the SVG namespace, viewers would not treat the document as SVG.
    EXPECT_EQ(elements[0].attributes.at("xmlns"), "http://www.w3.org/2000/svg");
    EXPECT_EQ(countClass(elements, "static"), c.statics);
    EXPECT_EQ(countClass(elements, "radial-light"), c.radialLights);
    EXPECT_EQ(countClass(elements, "cone-light"), c.coneLights);
    const std::vector<Wedge> wedges = wedgesOf(elements);
    // ASSERT rather than EXPECT, because the loop below indexes both lists by the same position.
    ASSERT_EQ(wedges.size(), c.wedges.size());
    for (std::size_t i = 0; i < wedges.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "wedge " << i);
        EXPECT_EQ(wedges[i].outer, c.wedges[i].outer);
        // Pixels are written to 0.01 and the wedges are 200 pixels long or more.
        EXPECT_NEAR(wedges[i].from, c.wedges[i].from, 0.01);
        EXPECT_NEAR(wedges[i].to, c.wedges[i].to, 0.01);
    }

    // Without -o the same SVG goes to standard output and must match the file byte for byte.
    const ProgramResult toStdout = run({"render", in, "--room", std::to_string(c.room)});
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, document);
}

// The counts follow the list table: room 0 has 3 statics and 2 radial lights, room 3 has 3 statics
// and one cone, room 5 has 2 statics. Uniform lights are not counted by any class here. Each
// window of the cone gives two wedges, so one cone light gives four.
const RenderCase kRenderCases[] = {
    {"TwoRadialLights", 0, 3, 2, 0, {}},
    // The lighting's degree is pi/3.145193 of a true one. The outer cone's h
    // window (45 - 25, 45 + 25) spans the true directions 20 * 3.145193/pi =
    // 20.023 to 70.080, and the same turned by 180 (a static and its mirror
    // image through the light share h); the inner one (35, 55), 35.040 to
    // 55.063.
    {"ConeAndUniformLight",
     3,
     3,
     0,
     1,
     {{true, 20.023, 70.080}, {true, 200.023, 250.080}, {false, 35.040, 55.063}, {false, 215.040, 235.063}}},
    {"UniformLightOnly", 5, 2, 0, 0, {}},
};
// ValuesIn over the array keeps the cases as plain data, and caseName gives each test its readable
// name.
INSTANTIATE_TEST_SUITE_P(Rooms, CliRender, ::testing::ValuesIn(kRenderCases), caseName);

TEST_F(Cli, RenderShowsStaticColoursBeforeAndAfterLighting) {
    const std::string in = project("in.prj", sampleProject()), out = dir.file("lit.prj");
    // Room 0's statics are lit, so its rendered colours must differ between the two files.
    ASSERT_EQ(run({"light", in, "-o", out}).exitCode, 0);
    const Project lit = decode(readFile(out)).project;
    const std::string before = run({"render", in, "--room", "0"}).out, after = run({"render", out, "--room", "0"}).out;
    // The unlit render shows the raw colour and its three channels as numbers.
    EXPECT_THAT(before, HasSubstr("colour 0x4210 (16, 16, 16)"));
    // 16 bytes holds "colour 0x" (9 characters), four hex digits and the terminating zero, 14 in
    // all.
    char litColour[16];
    // The lit colour is read from the decoded output, so the test does not assume what lighting
    // produces.
    std::snprintf(litColour, sizeof litColour, "colour 0x%04X", lit.rooms[0].statics[0].colour);
    EXPECT_THAT(after, HasSubstr(litColour));
}

// Every coordinate and length is a finite number, and paths hold nothing else.
void expectFiniteGeometry(const std::vector<testing::XmlElement>& elements) {
    // These attributes must hold a single number; all others are left alone except "d".
    const std::set<std::string> numeric = {"x", "y", "width", "height", "cx", "cy", "r", "x1", "y1", "x2", "y2"};
    for (const auto& e : elements) {
        for (const auto& [name, value] : e.attributes) {
            if (numeric.contains(name)) {
                char* end = nullptr;
                // strtod must consume the whole value, and NaN or infinity fails the finite check
                // even though strtod parses both.
                const double v = std::strtod(value.c_str(), &end);
                // The empty check is needed because strtod on "" leaves end at the terminator,
                // which would pass the first test.
                EXPECT_TRUE(*end == '\0' && std::isfinite(v) && !value.empty())
                    << e.name << " " << name << "=" << value;
            } else if (name == "d") {
                // Path data may only use digits, '.', '-', ',', space and the commands M, L, A, Z,
                // v, h. Text such as "nan" or "inf" cannot get through.
                EXPECT_EQ(value.find_first_not_of("0123456789.-, MLAZvh"), std::string::npos) << value;
            }
        }
    }
}

// Names with markup characters, statics at the ends of their range, and light
// fields holding NaN, infinities and huge values still give well-formed XML.
TEST_F(Cli, RenderCopesWithHostileFields) {
    ProjectBuilder b;
    // NaN and infinity are stored in float light fields, next to huge and negative sizes.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The name mixes markup characters with bytes 0x80 and ESC. The statics sit at the two
    // extremes of a signed 16-bit coordinate.
    b.room("<A&B> \"q\" \x80\x1B")
        .grid(-2, -3)
        .addStatic({.x = -32768, .z = 32767})
        .addStatic({.x = 32767, .z = -32768})
        .addLight({.type = 0x4000, .x = 65535, .z = 65535, .inner = nan, .outer = inf})
        .addLight({.type = 0x6000, .inner = 3e38f, .outer = -5})
        .addLight({.type = 0x4100, .inner = nan, .outer = 400, .yaw = 0, .innerRange = 1e9f, .outerRange = inf})
        .addLight({.type = 0x4100, .outer = 30, .yaw = nan, .outerRange = 9000});
    // The second room declares a negative static count and must still render with no static
    // markers.
    b.room("no statics").staticCount(-5).grid(0, 7);
    const std::string in = project("in.prj", b.build());
    for (const char* room : {"0", "1"}) {
        SCOPED_TRACE(room);
        const ProgramResult r = run({"render", in, "--room", room});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<testing::XmlElement> elements;
        std::string error;
        ASSERT_TRUE(testing::readXml(r.out, elements, error)) << error;
        expectFiniteGeometry(elements);
        // Room 0 has its two statics drawn; room 1 has none.
        EXPECT_EQ(countClass(elements, "static"), room == std::string("0") ? 2u : 0u);
    }
    // Markup characters are written as entities. The expected text shows byte 0x80 read as € and
    // ESC replaced by U+FFFD, since XML 1.0 does not allow ESC in text.
    EXPECT_THAT(run({"render", in, "--room", "0"}).out, HasSubstr("&lt;A&amp;B&gt; &quot;q&quot; \u20AC\uFFFD"));
}

// ---- usage

struct UsageCase {
    // One invocation that ends during argument handling, with its exit code and output.
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // part of standard output
    // The whole of standard error is compared, so an extra line or a changed hint fails.
    const char* err;  // all of standard error
};

class CliUsage : public Cli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, ExitsWithItsCodeAndTheToolsOwnMessage) {
    const UsageCase& c = GetParam();
    const ProgramResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_THAT(r.out, HasSubstr(c.out));
    EXPECT_EQ(r.err, c.err);
}

// Every help fits a terminal of 80 columns.
TEST_F(Cli, HelpLinesFitEightyColumns) {
    // The empty entry stands for the top-level help. The others ask "help COMMAND", including help
    // on help itself.
    for (const char* command : {"", "list", "light", "check", "render", "diff", "report", "help"}) {
        SCOPED_TRACE(command);
        const ProgramResult r =
            run(*command ? std::vector<std::string>{"help", command} : std::vector<std::string>{"-h"});
        ASSERT_EQ(r.exitCode, 0);
        std::size_t start = 0;
        while (start < r.out.size()) {
            const std::size_t end = r.out.find('\n', start);
            // Bytes up to each newline are counted, at most 79 per line, so a line with multi-byte
            // UTF-8 counts every byte.
            EXPECT_LE(end - start, 79u) << r.out.substr(start, end - start);
            start = end + 1;
        }
    }
}

// Adjacent string literals join at compile time, so command must be "" or start with a space. For
// example, USAGE_ERROR(" list", "PROJECT is missing") gives "vesmarel-cli list: PROJECT is missing
// (see 'vesmarel-cli list --help')\n".
#define USAGE_ERROR(command, message) "vesmarel-cli" command ": " message " (see 'vesmarel-cli" command " --help')\n"

// Help and version exit 0 and write to standard output only; every misuse exits 2 with a single
// message. An option given with "=value" is reported by name alone, without the value. The version
// line joins the VESMAREL_VERSION macro as a literal, so that macro must expand to a string
// literal.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CliUsage,
    ::testing::Values(
        UsageCase{"Help", {"--help"}, 0, "Usage: vesmarel-cli COMMAND", ""},
        UsageCase{"ShortHelp", {"-h"}, 0, "Exit codes: 0 success; 1 the projects differ (diff only); 2 an error", ""},
        UsageCase{"CommandHelp", {"light", "--help"}, 0, "--update-outside", ""},
        UsageCase{"HelpCommand", {"help", "diff"}, 0, "Usage: vesmarel-cli diff A B", ""},
        UsageCase{"HelpCommandAlone", {"help"}, 0, "Commands:", ""},
        UsageCase{"HelpOfTheHelpCommand", {"help", "--help"}, 0, "Usage: vesmarel-cli help [COMMAND]", ""},
        UsageCase{"Version", {"--version"}, 0, "vesmarel-cli " VESMAREL_VERSION "\n", ""},
        UsageCase{"ShortVersion", {"-V"}, 0, "vesmarel-cli " VESMAREL_VERSION "\n", ""},
        UsageCase{"NoCommand", {}, 2, "", USAGE_ERROR("", "no command given")},
        UsageCase{"UnknownCommand",
                  {"relight", "x.prj"},
                  2,
                  "",
                  USAGE_ERROR("", "unknown command 'relight'; did you mean 'light'?")},
        UsageCase{"UnknownOptionBeforeTheCommand", {"--foo"}, 2, "", USAGE_ERROR("", "unknown option '--foo'")},
        UsageCase{
            "UnknownOption", {"list", "x.prj", "--colour"}, 2, "", USAGE_ERROR(" list", "unknown option '--colour'")},
        UsageCase{"UnknownOptionWithValue",
                  {"list", "x.prj", "--colour=red"},
                  2,
                  "",
                  USAGE_ERROR(" list", "unknown option '--colour'")},
        UsageCase{"UnknownShortOption", {"check", "-x", "x.prj"}, 2, "", USAGE_ERROR(" check", "unknown option '-x'")},
        UsageCase{"OptionOfAnotherCommand",
                  {"check", "x.prj", "--rooms", "1"},
                  2,
                  "",
                  USAGE_ERROR(" check", "unknown option '--rooms'")},
        UsageCase{"MissingValue",
                  {"light", "x.prj", "-o", "y.prj", "--rooms"},
                  2,
                  "",
                  USAGE_ERROR(" light", "--rooms needs a value")},
        UsageCase{"MissingShortValue", {"light", "x.prj", "-o"}, 2, "", USAGE_ERROR(" light", "-o needs a value")},
        UsageCase{
            "ValueForAFlag", {"list", "x.prj", "--json=yes"}, 2, "", USAGE_ERROR(" list", "--json takes no value")},
        // Anything but digits is a name to --room ("-1", "2-4"): see the room names' table.
        UsageCase{"EmptyRoomToRender",
                  {"render", "x.prj", "--room", ""},
                  2,
                  "",
                  USAGE_ERROR(" render", "--room: the room is empty: give an index or a name")},
        UsageCase{"RoomTooLargeToRender",
                  {"render", "x.prj", "--room=99999999999"},
                  2,
                  "",
                  USAGE_ERROR(" render", "--room: room 99999999999 is too large to be a room index")},
        UsageCase{"EmptyRoomName",
                  {"light", "x.prj", "-i", "--room-name", ""},
                  2,
                  "",
                  USAGE_ERROR(" light", "--room-name: the name is empty; give the room's index with --rooms")},
        UsageCase{"LoneBackslash",
                  {"light", "x.prj", "-i", "--rooms", "3,Hall\\"},
                  2,
                  "",
                  USAGE_ERROR(" light",
                              "--rooms: '3,Hall\\' ends in a lone backslash; a backslash in a name is written '\\\\'")},
        UsageCase{"RoomNameWithTwoProjectsToCompare",
                  {"report", "a.prj", "b.prj", "--room-name", "Hall"},
                  2,
                  "",
                  USAGE_ERROR(" report",
                              "--rooms, --room-name, --no-statics and --update-outside need one project: two are "
                              "compared as they are")},
        UsageCase{"RenderWithoutRoom", {"render", "x.prj"}, 2, "", USAGE_ERROR(" render", "--room is missing")},
        UsageCase{"MissingProject", {"list"}, 2, "", USAGE_ERROR(" list", "PROJECT is missing")},
        UsageCase{"LightWithoutProject",
                  {"light", "-o", "out.prj", "--json"},
                  2,
                  "",
                  USAGE_ERROR(" light", "PROJECT is missing")},
        UsageCase{
            "RenderWithoutProject", {"render", "--room", "0"}, 2, "", USAGE_ERROR(" render", "PROJECT is missing")},
        UsageCase{"LightWithoutOutput",
                  {"light", "x.prj"},
                  2,
                  "",
                  USAGE_ERROR(" light", "-o OUTPUT or --in-place is needed")},
        UsageCase{"OutputAndInPlace",
                  {"light", "x.prj", "-o", "y.prj", "-i"},
                  2,
                  "",
                  USAGE_ERROR(" light", "-o and --in-place cannot be used together")},
        UsageCase{"BackupWithoutInPlace",
                  {"light", "x.prj", "-o", "y.prj", "--backup"},
                  2,
                  "",
                  USAGE_ERROR(" light", "--backup needs --in-place")},
        UsageCase{"SuffixWithoutInPlace",
                  {"light", "x.prj", "-o", "y.prj", "--suffix=.orig"},
                  2,
                  "",
                  USAGE_ERROR(" light", "--suffix needs --in-place")},
        UsageCase{"EmptyBackupSuffix",
                  {"light", "x.prj", "-i", "--suffix="},
                  2,
                  "",
                  USAGE_ERROR(" light", "--suffix: the suffix is empty")},
        // A suffix where a CONTROL belongs, as --backup once took it.
        UsageCase{"SuffixGivenAsBackupControl",
                  {"light", "x.prj", "-i", "--backup=.orig"},
                  2,
                  "",
                  USAGE_ERROR(" light",
                              "--backup: invalid CONTROL '.orig' (valid: none, off, simple, never, "
                              "existing, nil, numbered, t)")},
        // "n" starts none, never, nil and numbered.
        UsageCase{"AmbiguousBackupControl",
                  {"light", "x.prj", "-i", "--backup=n"},
                  2,
                  "",
                  USAGE_ERROR(" light",
                              "--backup: invalid CONTROL 'n' (valid: none, off, simple, never, "
                              "existing, nil, numbered, t)")},
        UsageCase{"EmptyRoomList",
                  {"light", "x.prj", "-i", "--rooms", " "},
                  2,
                  "",
                  USAGE_ERROR(" light", "--rooms: the room list is empty")},
        UsageCase{"BackwardsRange",
                  {"light", "x.prj", "-i", "--rooms", "Hall,5-2"},
                  2,
                  "",
                  USAGE_ERROR(" light", "--rooms: range '5-2' runs backwards; a room of that name is written '5\\-2'")},
        UsageCase{"SeveralProjectsIntoAFile",
                  {"light", "x.prj", "y.prj", "-o", "no-such-folder"},
                  2,
                  "",
                  USAGE_ERROR(" light",
                              "with several projects, -o must name an existing folder: 'no-such-folder' is not one")},
        UsageCase{"SeveralRendersWithoutFolder",
                  {"render", "x.prj", "y.prj", "--room", "0"},
                  2,
                  "",
                  USAGE_ERROR(" render", "with several projects, -o must name an existing folder")},
        UsageCase{"StandardInputTwice",
                  {"check", "-", "-"},
                  2,
                  "",
                  USAGE_ERROR(" check", "'-' (standard input) can be given only once")},
        UsageCase{"InPlaceOnStandardInput",
                  {"light", "-", "-i"},
                  2,
                  "",
                  USAGE_ERROR(" light", "--in-place cannot write to standard input")},
        UsageCase{"JsonWithProjectOnStandardOutput",
                  {"light", "x.prj", "-o", "-", "--json"},
                  2,
                  "",
                  USAGE_ERROR(" light", "--json cannot be used with -o -: the project goes to standard output")},
        UsageCase{"ChangesWithProjectOnStandardOutput",
                  {"light", "x.prj", "-o", "-", "--changes"},
                  2,
                  "",
                  USAGE_ERROR(" light", "--changes cannot be used with -o -: the project goes to standard output")},
        UsageCase{"ChangesWithJson",
                  {"light", "x.prj", "-o", "y.prj", "--changes", "--json"},
                  2,
                  "",
                  USAGE_ERROR(" light", "--changes and --json cannot be used together: --json lists the changes")},
        UsageCase{"DiffWithOneProject", {"diff", "x.prj"}, 2, "", USAGE_ERROR(" diff", "needs two projects, A and B")},
        UsageCase{"HelpOnAnUnknownCommand",
                  {"help", "relight"},
                  2,
                  "",
                  USAGE_ERROR(" help", "unknown command 'relight'; did you mean 'light'?")}),
    caseName);

// A command or option that does not exist, and the nearest that does.
INSTANTIATE_TEST_SUITE_P(
    Typos, CliUsage,
    ::testing::Values(
        UsageCase{"SwappedLetters",
                  {"lihgt", "x.prj"},
                  2,
                  "",
                  USAGE_ERROR("", "unknown command 'lihgt'; did you mean 'light'?")},
        UsageCase{"CommandInCapitals",
                  {"CHECK", "x.prj"},
                  2,
                  "",
                  USAGE_ERROR("", "unknown command 'CHECK'; did you mean 'check'?")},
        UsageCase{"NothingNear", {"frobnicate", "x.prj"}, 2, "", USAGE_ERROR("", "unknown command 'frobnicate'")},
        UsageCase{"HelpTopic",
                  {"help", "rendr"},
                  2,
                  "",
                  USAGE_ERROR(" help", "unknown command 'rendr'; did you mean 'render'?")},
        UsageCase{"ToolOption",
                  {"--verison"},
                  2,
                  "",
                  USAGE_ERROR("", "unknown option '--verison'; did you mean '--version'?")},
        UsageCase{"OneLetterTooMany",
                  {"light", "x.prj", "-i", "--update-outsides"},
                  2,
                  "",
                  USAGE_ERROR(" light", "unknown option '--update-outsides'; did you mean '--update-outside'?")},
        UsageCase{"OneLetterTooFew",
                  {"light", "x.prj", "-i", "--room", "3"},
                  2,
                  "",
                  USAGE_ERROR(" light", "unknown option '--room'; did you mean '--rooms' or '--room-name'?")},
        UsageCase{"WithAValue",
                  {"report", "x.prj", "--no-static=1"},
                  2,
                  "",
                  USAGE_ERROR(" report", "unknown option '--no-static'; did you mean '--no-statics'?")},
        UsageCase{"LongOptionWithOneDash",
                  {"report", "x.prj", "-rooms", "3"},
                  2,
                  "",
                  USAGE_ERROR(" report", "unknown option '-r'; did you mean '--rooms'?")},
        UsageCase{"OptionOfAnotherCommandStaysUnknown",
                  {"render", "x.prj", "--rooms", "3"},
                  2,
                  "",
                  USAGE_ERROR(" render", "unknown option '--rooms'; did you mean '--room'?")},
        // getopt would read "-b=num" as -b followed by the options '=', 'n', 'u', 'm'.
        UsageCase{"ShortOptionWithAValue",
                  {"light", "x.prj", "-i", "-b=num"},
                  2,
                  "",
                  USAGE_ERROR(" light", "-b takes no value: write --backup=num")},
        UsageCase{"ShortFlagWithAValue", {"list", "x.prj", "-q=1"}, 2, "", USAGE_ERROR(" list", "-q takes no value")}),
    caseName);

#undef USAGE_ERROR

}  // namespace
}  // namespace vesmarel
