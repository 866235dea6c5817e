// vesmarel-cli on many files at once: several projects, in-place with
// backups, dry runs, the change report, diff and rooms by name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "builder/project_builder.h"
#include "project/format/digit_groups.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/named_cases.h"

namespace vesmarel::testing {
namespace {

using vesmarel::testing::PrintTo;

using build::ProjectBuilder;
using build::readFile;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::json;

// The indices of the five rooms in use in the sample project, which has six slots with slot 1
// empty; the lighting helper is given these so its bytes match what the command lights by default.
const std::vector<std::int32_t> kRoomsInUse = {0, 2, 3, 4, 5};

// The sample project truncated to its first 1000 bytes, which every test here expects to be
// rejected as "not a valid project".
std::vector<std::uint8_t> cutProject() {
    auto bytes = sampleProject();
    bytes.resize(1000);
    return bytes;
}

// The lines of `text` that contain `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    // Splits on '\n' only; a last piece with no newline still counts, because substr with npos -
    // start takes the rest of the string. A trailing newline yields no empty final line, since the
    // loop stops once start reaches the size. An empty `part` matches every line, so
    // linesWith("a\nb\n", "") gives {"a", "b"}, which is how the diff test counts output lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// ---- standard input and output

TEST_F(Cli, ProjectsPassThroughPipesByteForByte) {
    // The file-to-file run is the reference: reading and writing through "-" must give the same
    // bytes as lighting from a path into a path.
    const auto input = sampleProject();
    const std::string in = project("in.prj", input), out = dir.file("out.prj");
    ASSERT_EQ(run({"light", in, "-o", out, "--update-outside"}).exitCode, 0);
    const std::string lit = asString(readFile(out));

    // With the project on standard output, stdout must carry nothing else, so the summary line
    // goes to standard error and names "standard output" as the destination.
    const ProgramResult both = run({"light", "-", "-o", "-", "--update-outside"}, asString(input));
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_EQ(both.rawOut, lit);  // the project alone: no report
    EXPECT_THAT(both.err, AllOf(StartsWith("vesmarel-cli: wrote standard output: 5 rooms lit, 11 statics lit, "),
                                HasSubstr(" changed colour, 2 outside rooms received light from room 2\n")));

    // -q drops the summary line, so standard error is empty even though the project still goes to
    // standard output.
    const ProgramResult fromFile = run({"light", in, "-o", "-", "-q", "--update-outside"});
    EXPECT_EQ(fromFile.rawOut, lit);
    EXPECT_THAT(fromFile.err, IsEmpty());

    const std::string fromPipe = dir.file("from-pipe.prj");
    // When the output is a file, the --changes report is free to use standard output, and the
    // project read from the pipe is labelled "standard input" there.
    const ProgramResult toFile = run({"light", "-", "-o", fromPipe, "--update-outside", "--changes"}, asString(input));
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(asString(readFile(fromPipe)), lit);
    EXPECT_THAT(toFile.out, StartsWith("standard input:\n  room 0 Hall: "));
}

// Each command given "-" must behave exactly as it does with the same bytes given by path,
// including render's raw output and list's JSON.
TEST_F(Cli, EveryCommandReadsStandardInput) {
    const auto input = sampleProject();
    const std::string in = project("in.prj", input), bytes = asString(input);
    EXPECT_EQ(run({"list", "-"}, bytes).out, run({"list", in}).out);
    EXPECT_EQ(run({"list", "-", "--json"}, bytes).out, run({"list", in, "--json"}).out);
    EXPECT_EQ(run({"render", "-", "--room", "3"}, bytes).rawOut, run({"render", in, "--room", "3"}).rawOut);
    const ProgramResult check = run({"check", "-"}, bytes);
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // The byte count is formatted with digitGroups, so the expectation follows the same grouping
    // as the command.
    EXPECT_THAT(check.out, StartsWith("standard input is well-formed: " + digitGroups(input.size()) + " bytes\n"));
    // Diffing the file against the same bytes on standard input must report the two as the same.
    const ProgramResult diff = run({"diff", in, "-", "--json"}, bytes);
    EXPECT_EQ(diff.exitCode, 0) << diff.err;
    EXPECT_EQ(Json::parse(diff.out)["same"], true);
}

// The 100-byte prefix fails to decode, so the command exits with 2, prints nothing on stdout and
// never creates the output file.
TEST_F(Cli, ABrokenProjectOnStandardInputIsReportedAsSuch) {
    auto cut = sampleProject();
    cut.resize(100);
    const ProgramResult r = run({"light", "-", "-o", dir.file("out.prj")}, asString(cut));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, StartsWith("vesmarel-cli: standard input is not a valid project: file ends at byte 100"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.prj")));
    // No input text is passed here, and the message expects the file to end at byte 0: empty
    // standard input is a broken project, not a success.
    const ProgramResult empty = run({"check", "-"});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_THAT(empty.err, StartsWith("vesmarel-cli: standard input is not a valid project: file ends at byte 0"));
}

// ---- several projects

class CliSeveralProjects : public Cli {
protected:
    // Projects go under in/ and results under out/. a is good, b is truncated and cannot load, and
    // c is the sample with 4 bytes after its trailer, which loads but is not well-formed.
    void SetUp() override {
        std::filesystem::create_directory(dir.file("in"));
        std::filesystem::create_directory(dir.file("out"));
        a = project("in/a.prj", sampleProject());
        b = project("in/b.prj", cutProject());
        c = project("in/c.prj", sampleProject(4));
    }
    std::string a, b, c;
};

// One broken project does not stop the others: a and c are still written, but the exit code is 2
// because b failed.
TEST_F(CliSeveralProjects, LightIntoAFolderDoesEveryGoodProjectAndReportsTheBrokenOne) {
    const ProgramResult r = run({"light", a, b, c, "-o", dir.file("out"), "--changes"});
    EXPECT_EQ(r.exitCode, 2);
    // c's trailing bytes are dropped on writing, so both outputs equal a single lit sample: the
    // five rooms in use, with statics lit and outside rooms left alone.
    const auto lit = lightWithLightRoom(sampleProject(), kRoomsInUse, {.lightStatics = true, .updateOutside = false});
    EXPECT_EQ(readFile(dir.file("out/a.prj")), lit);
    EXPECT_EQ(readFile(dir.file("out/c.prj")), lit);  // the bytes after the trailer are dropped
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/b.prj")));
    // The broken source is left byte for byte as it was, and out/b.prj is never created.
    EXPECT_EQ(readFile(b), cutProject());

    // A line per project in argument order, then the total.
    const std::string lines = r.err;
    EXPECT_THAT(lines, StartsWith("vesmarel-cli: wrote '" + dir.file("out/a.prj") + "': 5 rooms lit, "));
    EXPECT_THAT(lines, HasSubstr("\nvesmarel-cli: '" + b + "' is not a valid project: "));
    EXPECT_THAT(lines, HasSubstr("\nvesmarel-cli: wrote '" + dir.file("out/c.prj") + "': 5 rooms lit, "));
    EXPECT_THAT(lines, HasSubstr("; the 4 bytes after the trailer were dropped\n"));
    // The number of statics whose colour lighting changes in one project. a and c are lit
    // identically, so the total line expects twice this; likewise 10 rooms is 2 × 5 and 22 statics
    // is 2 × 11.
    const Project before = decode(sampleProject()).project, after = decode(lit).project;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.rooms.size(); ++i) {
        for (std::size_t s = 0; s < before.rooms[i].statics.size(); ++s) {
            changed += before.rooms[i].statics[s].colour != after.rooms[i].statics[s].colour;
        }
    }
    EXPECT_THAT(linesWith(lines, "total"),
                ::testing::ElementsAre("vesmarel-cli: total: 3 projects, 1 failed: 2 written, 10 rooms lit, 22 statics "
                                       "lit, " +
                                       std::to_string(2 * changed) + " changed colour"));
    // Four lines start with the program name: one each for a, b and c, then the total.
    EXPECT_EQ(linesWith(lines, "vesmarel-cli").size(), 4u);
    // The change report names each project that was lit.
    EXPECT_EQ(linesWith(r.out, "':").size(), 2u);
}

// check counts c as failed because of its trailing bytes, so 2 of 3 fail, while list loads c and
// fails only on b. Both still go on to every project.
TEST_F(CliSeveralProjects, CheckAndListGoOnAfterABrokenProject) {
    const ProgramResult check = run({"check", a, b, c});
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_THAT(check.out, HasSubstr("'" + a + "' is well-formed"));
    EXPECT_THAT(check.out, HasSubstr("'" + c + "' loads but is not well-formed: 4 bytes follow the trailer"));
    EXPECT_THAT(linesWith(check.err, "total"),
                ::testing::ElementsAre("vesmarel-cli: total: 3 projects, 2 failed: 1 well-formed"));

    const ProgramResult list = run({"list", a, b, c});
    EXPECT_EQ(list.exitCode, 2);
    EXPECT_THAT(list.out, StartsWith("'" + a + "':\nroom  name"));
    EXPECT_THAT(list.out, HasSubstr("\n\n'" + c + "':\nroom  name"));
    EXPECT_THAT(list.err, HasSubstr("vesmarel-cli: total: 3 projects, 1 failed\n"));

    // The list JSON holds one entry per project in argument order; a broken project gets an
    // "error" field instead of "rooms". Its 6 rooms are the slot count, the empty slot included.
    const ProgramResult json = run({"list", a, b, "--json"});
    const Json projects = Json::parse(json.out);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0]["project"], a);
    EXPECT_EQ(projects[0]["rooms"].size(), 6u);
    EXPECT_EQ(projects[1]["project"], b);
    EXPECT_THAT(projects[1]["error"].get<std::string>(), HasSubstr("is not a valid project"));
}

// With a folder as output, each picture is named after its project with .svg, and its content
// equals the single-project output on stdout.
TEST_F(CliSeveralProjects, RenderIntoAFolderNamesEachPictureAfterItsProject) {
    const ProgramResult r = run({"render", a, c, "--room", "0", "-o", dir.file("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ProgramResult single = run({"render", a, "--room", "0"});
    EXPECT_EQ(asString(readFile(dir.file("out/a.svg"))), single.out);
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/c.svg")));
}

// in/a.prj and the top-level a.prj share a base name, so both would map to out/a.prj. The clash is
// found before any project is processed, reported in the usage-error form, and leaves the
// directory as it was.
TEST_F(CliSeveralProjects, TwoProjectsOfTheSameNameAreRefusedBeforeAnythingIsWritten) {
    const std::string other = project("a.prj", sampleProject());
    const auto before = filesInDir();
    const ProgramResult r = run({"light", a, other, "-o", dir.file("out")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vesmarel-cli light: two projects would both be written to '" + dir.file("out") +
                         "/a.prj' (see 'vesmarel-cli light --help')\n");
    EXPECT_EQ(filesInDir(), before);
}

// -q keeps only the error line for b. diff -q of a file against itself drops the "are the same"
// notice it would otherwise print.
TEST_F(CliSeveralProjects, QuietLeavesOnlyErrors) {
    const ProgramResult r = run({"light", "-q", a, b, "-o", dir.file("out")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(linesWith(r.err, "vesmarel-cli").size(), 1u);
    EXPECT_THAT(r.err, HasSubstr("is not a valid project"));
    EXPECT_EQ(run({"diff", a, a, "-q"}).err, "");
}

// ---- in place, with backups

struct BackupCase {
    // Names the instantiated test through caseName.
    const char* name;
    // Appended after the two project paths.
    std::vector<std::string> options;
    const char* suffix;  // "" = no backup expected
    // Set when -q is among the options, so standard error must be empty.
    bool quiet = false;
};

class CliInPlace : public Cli, public ::testing::WithParamInterface<BackupCase> {};

// Both projects are replaced in place; a second file, b, checks that each one gets its own backup.
TEST_P(CliInPlace, ReplacesEachProjectAndKeepsTheOldFileUnderTheSuffix) {
    const BackupCase& k = GetParam();
    // oldB has 2 bytes after its trailer; these are dropped on writing, which is why b must come
    // out equal to the same reference as a.
    const auto oldA = sampleProject(), oldB = sampleProject(2);
    const std::string a = project("a.prj", oldA), b = project("b.prj", oldB);
    std::vector<std::string> args = {"light", a, b};
    args.insert(args.end(), k.options.begin(), k.options.end());

    const ProgramResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The same bytes as light -o gives.
    const std::string reference = dir.file("reference.prj");
    // The reference comes from lighting a copy of oldA with -o, so the in-place result must match
    // what -o produces.
    ASSERT_EQ(run({"light", project("copy.prj", oldA), "-o", reference, "--update-outside"}).exitCode, 0);
    EXPECT_EQ(readFile(a), readFile(reference));
    EXPECT_EQ(readFile(b), readFile(reference));
    // The directory must hold exactly these files, plus the backups when a suffix is expected; any
    // other file left behind by in-place writing fails the set comparison.
    std::set<std::string> expected = {a, b, reference, dir.file("copy.prj")};
    // The suffix is a C string, so *k.suffix is false only for "", the no-backup case.
    if (*k.suffix) {
        EXPECT_EQ(readFile(a + k.suffix), oldA);
        EXPECT_EQ(readFile(b + k.suffix), oldB);
        expected.insert({a + k.suffix, b + k.suffix});
    }
    if (*k.suffix && !k.quiet) {
        EXPECT_THAT(r.err, HasSubstr("wrote '" + a + "' (old file kept as '" + a + k.suffix + "'): 5 rooms lit"));
    }
    if (k.quiet) {
        EXPECT_THAT(r.err, IsEmpty());
    }
    const auto files = filesInDir();
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected);
}

// -i alone makes no backup, --backup uses "~", --suffix=.orig makes a backup without --backup, and
// -iq bundles in-place with quiet.
INSTANTIATE_TEST_SUITE_P(
    Options, CliInPlace,
    ::testing::Values(BackupCase{"NoBackup", {"-i", "--update-outside"}, ""},
                      BackupCase{"DefaultSuffix", {"--in-place", "--backup", "--update-outside"}, "~"},
                      BackupCase{"OwnSuffix", {"-i", "--suffix=.orig", "--update-outside"}, ".orig"},
                      BackupCase{"BundledShortOptions", {"-iq", "--backup", "--update-outside"}, "~", true}),
    caseName);

// A directory at the backup path makes writing the backup fail. The project must then stay
// unchanged, with exit code 2 and a message saying so.
TEST_F(Cli, ABackupThatCannotBeWrittenLeavesTheProjectAlone) {
    const std::string a = project("a.prj", sampleProject());
    std::filesystem::create_directory(a + "~");
    const ProgramResult r = run({"light", a, "-i", "--backup"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, AllOf(StartsWith("vesmarel-cli: cannot write the backup '" + a + "~': "),
                             HasSubstr("; '" + a + "' is unchanged\n")));
    EXPECT_EQ(readFile(a), sampleProject());
}

// ---- what changed

// The change report set against the records before and after, compared
// directly.
void expectReportMatchesRecords(const Json& rooms, const Project& before, const Project& after,
                                const std::vector<std::int32_t>& chosen) {
    ASSERT_EQ(rooms.size(), chosen.size());
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const Json& room = rooms[k];
        // chosen holds non-negative room indices from the caller, so the cast only widens the
        // value for indexing.
        const auto i = static_cast<std::size_t>(chosen[k]);
        // Tags any failure below with the room index, since one call checks several rooms.
        SCOPED_TRACE(i);
        EXPECT_EQ(room["index"], chosen[k]);
        EXPECT_EQ(room["skipped"], before.rooms[i].isEmptySlot());
        Json changed = Json::array();
        for (std::size_t s = 0; s < before.rooms[i].statics.size(); ++s) {
            const std::uint16_t from = before.rooms[i].statics[s].colour, to = after.rooms[i].statics[s].colour;
            if (from != to) changed.push_back({{"static", s}, {"old", from}, {"new", to}});
        }
        EXPECT_EQ(room["changed"], changed);
        if (room["received"].is_null()) {
            EXPECT_EQ(before.rooms[i].ambient, after.rooms[i].ambient);
            continue;
        }
        const Json& got = room["received"];
        const auto object = got["object"].get<std::size_t>();
        const LightPart &from = before.rooms[i].objects[object].light, &to = after.rooms[i].objects[object].light;
        EXPECT_EQ(got["ambient"]["old"], before.rooms[i].ambient);
        EXPECT_EQ(got["ambient"]["new"], after.rooms[i].ambient);
        EXPECT_EQ(got["colour"]["old"], from.colour);
        EXPECT_EQ(got["colour"]["new"], to.colour);
        EXPECT_EQ(got["intensity"]["old"], from.intensity);
        EXPECT_EQ(got["intensity"]["new"], to.intensity);
        // Only the new yaw and pitch are compared, as doubles taken through value().
        EXPECT_EQ(got["yaw"]["new"].get<double>(), to.yaw.value());
        EXPECT_EQ(got["pitch"]["new"].get<double>(), to.pitch.value());
    }
}

// "0-5" includes the empty slot 1, so the report has six rooms: 5 lit and 1 skipped. Output goes
// to a file with -o, so no backup is recorded and "backup" is null.
TEST_F(Cli, LightJsonReportIsWhatTheRecordsShow) {
    const auto input = sampleProject();
    const std::string in = project("in.prj", input), out = dir.file("out.prj");
    const ProgramResult r = run({"light", in, "-o", out, "--update-outside", "--rooms", "0-5", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json report = Json::parse(r.out);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["project"], in);
    EXPECT_EQ(report[0]["output"], out);
    EXPECT_EQ(report[0]["written"], true);
    EXPECT_EQ(report[0]["backup"], nullptr);
    const Project before = decode(input).project, after = decode(readFile(out)).project;
    expectReportMatchesRecords(report[0]["rooms"], before, after, {0, 1, 2, 3, 4, 5});
    // Room 2 is the outside source: room 3 reports receiving from it, while room 4 has a uniform
    // light but is not an outside room, so it receives nothing.
    EXPECT_EQ(report[0]["rooms"][2]["outsideSource"], true);
    EXPECT_EQ(report[0]["rooms"][3]["received"]["from"], 2);
    EXPECT_EQ(report[0]["rooms"][4]["received"], nullptr);  // a uniform light, but not an outside room

    // staticsChanged is not fixed in the test; it is the sum of the per-room "changed" lists, and
    // the same number must appear in the text summary.
    std::size_t changed = 0;
    for (const Json& room : report[0]["rooms"]) changed += room["changed"].size();
    EXPECT_EQ(report[0]["summary"], Json::parse(R"({"roomsLit": 5, "roomsSkipped": 1, "staticsLit": 11,
        "staticsChanged": )" + std::to_string(changed) +
                                                R"(, "outsideRoomsReceived": 2, "outsideSource": 2,
        "bytesAfterTrailerDropped": 0})"));
    EXPECT_THAT(r.err, HasSubstr("5 rooms lit, 1 empty slot skipped, 11 statics lit, " + std::to_string(changed) +
                                 " changed colour, 2 outside rooms received light from room 2\n"));
}

// The text report: one header per project, then one line per room with its counts and
// outside-light role, then four-space-indented detail lines for each change.
TEST_F(Cli, LightTextReportListsEachRoomAndChange) {
    const std::string in = project("in.prj", sampleProject());
    const ProgramResult r = run({"light", in, "-o", dir.file("out.prj"), "--update-outside", "--changes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Project after = decode(readFile(dir.file("out.prj"))).project;
    EXPECT_THAT(r.out, StartsWith("'" + in + "':\n  room 0 Hall: 3 statics lit, "));
    EXPECT_THAT(r.out, HasSubstr("\n  room 2 Yard: 2 statics lit, 2 changed colour; gave its outside light to the "
                                 "later outside rooms\n"));
    EXPECT_THAT(r.out, HasSubstr("\n  room 3 Caf\u00E9 \u20AC: 3 statics lit, "));
    EXPECT_THAT(r.out, HasSubstr("; received the outside light of room 2\n"));
    EXPECT_THAT(r.out, HasSubstr("\n    ambient: (10, 10, 10, 0) -> (70, 80, 90, 0)\n"
                                 "    light 1 colour: (40, 40, 120) -> (250, 240, 200)\n"
                                 "    light 1 intensity: 2000 -> 6000\n"));
    // The new colour depends on the lighting result, so the expected line is built from the
    // decoded output as four uppercase hex digits. The buffer comfortably holds the roughly 48
    // characters.
    char line[96];
    std::snprintf(line, sizeof line, "\n    static 0: 0x4210 (16, 16, 16) -> 0x%04X (",
                  static_cast<unsigned>(after.rooms[0].statics[0].colour));
    EXPECT_THAT(r.out, HasSubstr(line));
}

// Choosing only slot 1, the empty one, lights nothing. The summary counts it as skipped, and the
// change report gives it a single "empty slot, skipped" line with no name.
TEST_F(Cli, EmptySlotIsSkippedNotLit) {
    const std::string in = project("in.prj", sampleProject());
    const ProgramResult r = run({"light", in, "-o", dir.file("out.prj"), "--rooms", "1", "--changes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("': 0 rooms lit, 1 empty slot skipped, 0 statics lit, 0 changed colour\n"));
    EXPECT_EQ(r.out, "'" + in + "':\n  room 1: empty slot, skipped\n");
}

// Rooms are chosen by names mixed with an index. Two dry runs, one in place with backup giving
// text and one with -o giving JSON, must create no file at all. Their reports must equal those of
// real runs with the same options.
TEST_F(Cli, DryRunWritesNothingAndReportsWhatLightThenDoes) {
    const auto input = sampleProject();
    const std::string in = project("in.prj", input);
    const auto before = filesInDir();
    const std::vector<std::string> options = {"--update-outside", "--rooms", "Roof,Yard," + cafeArgument() + ",0"};
    // Takes the arguments by value and appends the shared options, so each run differs only in its
    // leading arguments.
    const auto withOptions = [&options](std::vector<std::string> args) {
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };

    const ProgramResult dryText = run(withOptions({"light", in, "-n", "-i", "--backup", "--changes"}));
    const ProgramResult dryJson = run(withOptions({"light", in, "--dry-run", "-o", dir.file("out.prj"), "--json"}));
    ASSERT_EQ(dryText.exitCode, 0) << dryText.err;
    ASSERT_EQ(dryJson.exitCode, 0) << dryJson.err;
    EXPECT_EQ(filesInDir(), before);
    // The dry in-place run still names the backup it would keep, with the default "~" suffix.
    EXPECT_THAT(dryText.err, StartsWith("vesmarel-cli: would write '" + in + "' (old file kept as '" + in + "~'): "));

    const ProgramResult realText = run(withOptions({"light", in, "-o", dir.file("out.prj"), "--changes"}));
    ASSERT_EQ(realText.exitCode, 0) << realText.err;
    // The real run uses -o rather than -i, yet the change report must be identical: it does not
    // depend on where the result goes.
    EXPECT_EQ(dryText.out, realText.out);
    Json dry = Json::parse(dryJson.out);
    EXPECT_EQ(dry[0]["written"], false);
    // "written" is the only field a dry run may differ in; after flipping it, the whole JSON must
    // match the real run.
    dry[0]["written"] = true;
    const ProgramResult realJson = run(withOptions({"light", in, "-o", dir.file("out.prj"), "--json"}));
    EXPECT_EQ(dry, Json::parse(realJson.out));
}

// ---- diff

TEST_F(Cli, DiffOfIdenticalProjectsIsSilentAndExitsZero) {
    // Identical projects: nothing on stdout, exit code 0, and the "same" notice on stderr. The
    // JSON form has an empty differences array.
    const std::string a = project("a.prj", sampleProject()), b = project("b.prj", sampleProject());
    const ProgramResult r = run({"diff", a, b});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_EQ(r.err, "vesmarel-cli: '" + a + "' and '" + b + "' are the same\n");
    const ProgramResult json = run({"diff", a, b, "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(Json::parse(json.out), Json({{"a", a}, {"b", b}, {"same", true}, {"differences", Json::array()}}));
}

// The fields that lighting changes, compared directly in the records.
std::set<std::tuple<int, int, int, std::string>> lightingDifferences(const Project& a, const Project& b) {
    // Each difference is (room, static, object, field), with -1 where a position does not apply. b
    // is indexed with a's room, static and object counts, so b must have at least as many of each.
    std::set<std::tuple<int, int, int, std::string>> found;
    for (std::size_t r = 0; r < a.rooms.size(); ++r) {
        const Room &x = a.rooms[r], &y = b.rooms[r];
        for (std::size_t s = 0; s < x.statics.size(); ++s) {
            if (x.statics[s].colour != y.statics[s].colour) found.insert({int(r), int(s), -1, "colour"});
        }
        if (x.ambient != y.ambient) found.insert({int(r), -1, -1, "ambient"});
        for (std::size_t o = 0; o < x.objects.size(); ++o) {
            const LightPart &p = x.objects[o].light, &q = y.objects[o].light;
            // The four light fields are checked in a fixed list, giving one entry per differing
            // field.
            for (const auto& [name, differs] : {std::pair<std::string, bool>{"colour", p.colour != q.colour},
                                                {"intensity", p.intensity != q.intensity},
                                                {"pitch", p.pitch != q.pitch},
                                                {"yaw", p.yaw != q.yaw}}) {
                if (differs) found.insert({int(r), -1, int(o), name});
            }
        }
    }
    return found;
}

// diff exits with 1 when projects differ, 0 when they are the same and 2 on a broken project.
TEST_F(Cli, DiffOfALitProjectFindsExactlyWhatLightingChanged) {
    const auto input = sampleProject();
    const auto lit = lightWithLightRoom(input, kRoomsInUse, {.lightStatics = true, .updateOutside = true});
    const std::string a = project("a.prj", input), b = project("b.prj", lit);
    const ProgramResult r = run({"diff", a, b, "--json"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const Json report = Json::parse(r.out);
    EXPECT_EQ(report["same"], false);
    std::set<std::tuple<int, int, int, std::string>> reported;
    // Null static or object positions become -1, so the report compares directly with the set
    // built from the records.
    for (const Json& d : report["differences"]) {
        reported.insert({d["room"].get<int>(), d["static"].is_null() ? -1 : d["static"].get<int>(),
                         d["object"].is_null() ? -1 : d["object"].get<int>(), d["field"].get<std::string>()});
    }
    const auto expected = lightingDifferences(decode(input).project, decode(lit).project);
    // Guards against a vacuous pass: lighting must change something in the sample.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(reported, expected);

    const ProgramResult text = run({"diff", a, b});
    EXPECT_EQ(text.exitCode, 1);
    // With an empty part, linesWith counts every output line, so the text diff must print one line
    // per difference.
    EXPECT_EQ(linesWith(text.out, "").size(), expected.size());
    EXPECT_THAT(text.out, HasSubstr("room 3 'Caf\u00E9 \u20AC' ambient: (10, 10, 10, 0) -> (70, 80, 90, 0)\n"));
    EXPECT_THAT(text.out, HasSubstr("room 3 'Caf\u00E9 \u20AC' object 1 intensity: 2000 -> 6000\n"));
    EXPECT_THAT(text.out, HasSubstr("room 0 'Hall' static 0 colour: 0x4210 (16, 16, 16) -> 0x"));
    EXPECT_THAT(text.err, HasSubstr("differ: " + std::to_string(expected.size()) + " differences\n"));
}

// Both projects have the same single room and static and differ only in textA and the trailing
// bytes. diff reports these as byte counts and sizes, not as record fields.
TEST_F(Cli, DiffCountsBytesThatDifferOutsideTheRecords) {
    ProjectBuilder x, y;
    x.room("A").addStatic({});
    y.room("A").addStatic({});
    x.textA("abcdef");
    y.textA("abXdefgh");
    const std::string a = project("a.prj", x.build()), b = project("b.prj", y.bytesAfterTrailer(3).build());
    const ProgramResult r = run({"diff", a, b});
    EXPECT_EQ(r.exitCode, 1);
    // The reported sizes are one more than the text lengths, 6 → 7 and 8 → 9. Bytes after the
    // trailer are listed separately as a count, 0 → 3.
    EXPECT_EQ(r.out, "textA: 4 bytes differ (7 bytes -> 9 bytes)\nbytes after the trailer: 0 -> 3\n");
}

// A static of kind 16 stores five extra values that one of another kind does
// not: they are compared with zeros, whichever project has them.
TEST_F(Cli, DiffComparesTheExtraValuesOfAStaticOfKind16WithZeros) {
    // Both projects are decoded from one builder, then only the copy is changed to kind 16 with
    // extra values. The diff therefore holds exactly the kind and extra lines, and reversing the
    // arguments swaps old and new.
    ProjectBuilder builder;
    builder.room("A").addStatic({});
    const LoadedProject plain = decode(builder);
    LoadedProject extra = decode(builder);
    extra.project.rooms[0].statics[0].kind = kStaticKindWithExtra;
    extra.project.rooms[0].statics[0].extra = {1, 0, 0, 0, -5};
    const std::string a = project("a.prj", encode(plain)), b = project("b.prj", encode(extra));

    const ProgramResult gained = run({"diff", a, b});
    EXPECT_EQ(gained.exitCode, 1) << gained.err;
    EXPECT_EQ(gained.out,
              "room 0 'A' static 0 kind: 0 -> 16\n"
              "room 0 'A' static 0 extra: (0, 0, 0, 0, 0) -> (1, 0, 0, 0, -5)\n");
    const ProgramResult lost = run({"diff", b, a});
    EXPECT_EQ(lost.exitCode, 1) << lost.err;
    EXPECT_EQ(lost.out,
              "room 0 'A' static 0 kind: 16 -> 0\n"
              "room 0 'A' static 0 extra: (1, 0, 0, 0, -5) -> (0, 0, 0, 0, 0)\n");
}

// A project that cannot load makes diff an error, exit code 2, not a difference, exit code 1, and
// stdout stays empty.
TEST_F(Cli, DiffWithABrokenProjectIsAnError) {
    const std::string a = project("a.prj", sampleProject()), b = project("b.prj", cutProject());
    const ProgramResult r = run({"diff", a, b});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, StartsWith("vesmarel-cli: '" + b + "' is not a valid project: "));
}

// ---- check --json

TEST_F(Cli, CheckJsonStatesTheFactsOfItsText) {
    // tail has 5 bytes after its trailer, so it loads but is not well-formed and does not resave
    // identically; the run exits with 2.
    const std::string good = project("good.prj", sampleProject()), tail = project("tail.prj", sampleProject(5));
    const ProgramResult r = run({"check", good, tail, "--json"});
    EXPECT_EQ(r.exitCode, 2);
    const Json report = Json::parse(r.out);
    ASSERT_EQ(report.size(), 2u);
    Json expected = Json::parse(R"({"error": null, "wellFormed": true, "bytes": 0, "bytesAfterTrailer": 0,
        "resaveIdentical": true, "firstDifference": null, "counts": {"roomSlots": 6, "inUse": 5, "empty": 1,
        "outsideRooms": 3, "statics": 11, "lights": {"radial": 2, "cone": 1, "uniform": 4}}})");
    expected["project"] = good;
    // The byte count depends on the sample, so it is filled in after parsing the fixed part of the
    // expectation.
    expected["bytes"] = sampleProject().size();
    EXPECT_EQ(report[0], expected);
    EXPECT_EQ(report[1]["wellFormed"], false);
    EXPECT_EQ(report[1]["bytesAfterTrailer"], 5);
    EXPECT_EQ(report[1]["resaveIdentical"], false);
    // The stderr text must state the same facts as the JSON: the trailing bytes, and 1 of 2
    // failed.
    EXPECT_EQ(r.err, "vesmarel-cli: '" + tail +
                         "' is not well-formed: 5 bytes follow the trailer\n"
                         "vesmarel-cli: total: 2 projects, 1 failed: 1 well-formed\n");
}

// ---- rooms by name

TEST_F(Cli, RoomsByNameLightTheSameAsByIndex) {
    const auto input = sampleProject();
    const std::string in = project("in.prj", input);
    // Names and indices can be mixed, and the space after a comma is accepted. The expected output
    // lights rooms 0, 3 and 5, so Roof is room 5 and the café argument is room 3.
    const ProgramResult r = run({"light", in, "-o", dir.file("out.prj"), "--rooms", "Roof, " + cafeArgument() + ",0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("out.prj")),
              lightWithLightRoom(input, {0, 3, 5}, {.lightStatics = true, .updateOutside = false}));
}

// Two rooms share the name Hall, so the name cannot pick one. The single error line lists every
// match with its index, and no output is written.
TEST_F(Cli, AnAmbiguousRoomNameListsTheCandidates) {
    ProjectBuilder b;
    b.room("Hall").addStatic({});
    b.room("Hall").addStatic({});
    const std::string in = project("in.prj", b.build());
    const ProgramResult r = run({"light", in, "-o", dir.file("out.prj"), "--rooms", "Hall"});
    EXPECT_EQ(r.exitCode, 2);
    expectOneErrorLine(r,
                       "'" + in + "': --rooms: 'Hall' names several rooms: 0 'Hall', 1 'Hall'; give the index instead");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.prj")));
}

#ifdef _WIN32
// The Windows command line leaves wildcards to the program.
TEST_F(Cli, WindowsExpandsWildcardsInProjectArguments) {
    // b.PRJ must match *.prj despite its case, while c.txt and .hidden.prj must not, leaving 2
    // projects.
    const std::string a = project("a.prj", sampleProject()), b = project("b.PRJ", sampleProject());
    project("c.txt", sampleProject());
    project(".hidden.prj", sampleProject());
    const ProgramResult r = run({"check", dir.file("*.prj")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("total: 2 projects, 0 failed"));
    EXPECT_THAT(r.out, AllOf(HasSubstr(a), HasSubstr(b), Not(HasSubstr("hidden"))));
    // A pattern that matches nothing is passed on as it stands and fails to open.
    const ProgramResult none = run({"check", dir.file("?.none")});
    EXPECT_THAT(none.err, StartsWith("vesmarel-cli: cannot open '" + dir.file("?.none") + "'"));
}
#endif

}  // namespace
}  // namespace vesmarel::testing
