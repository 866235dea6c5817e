// check: whether each project loads, and whether a re-save gives back its
// very bytes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/arguments/arguments.h"
#include "cli/arguments/exit_codes.h"
#include "cli/commands/command_output.h"
#include "cli/commands/commands.h"
#include "cli/output/room_summary.h"
#include "cli/pipeline/project_io.h"
#include "cli/text/text.h"
#include "project/format/saver.h"

namespace vesmarel::cli {

namespace {

// Totals over a project's room summaries: slots counts every summary, empty slots included, and
// inUse sums each room's inUse, so describeCounts and countsJson both derive the empty count as
// slots minus inUse.
struct ProjectCounts {
    std::uint64_t slots = 0, inUse = 0, outside = 0, statics = 0, radial = 0, cone = 0, uniform = 0;
};

// Makes one pass over summarizeRooms, adding one to slots per summary and summing every other
// field.
ProjectCounts countProject(const Project& project) {
    ProjectCounts c;
    for (const RoomSummary& r : summarizeRooms(project)) {
        ++c.slots;
        c.inUse += r.inUse;
        c.outside += r.outside;
        c.statics += r.statics;
        c.radial += r.radialLights;
        c.cone += r.coneLights;
        c.uniform += r.uniformLights;
    }
    return c;
}

// The light total is radial + cone + uniform, with the three parts broken out in parentheses after
// it; digitGroups and countOf do all the number formatting.
std::string describeCounts(const ProjectCounts& c) {
    return countOf(c.slots, "room slot", "room slots") + " (" + digitGroups(c.inUse) + " in use, " +
           digitGroups(c.slots - c.inUse) + " empty), " + countOf(c.outside, "outside room", "outside rooms") + ", " +
           countOf(c.statics, "static", "statics") + ", " + countOf(c.radial + c.cone + c.uniform, "light", "lights") +
           " (" + digitGroups(c.radial) + " radial, " + digitGroups(c.cone) + " cone, " + digitGroups(c.uniform) +
           " uniform)";
}

// Where a re-saved image first differs from the file, or nullopt if it
// does not.
std::optional<std::size_t> firstDifference(std::span<const std::uint8_t> file, std::span<const std::uint8_t> saved) {
    // The four-iterator mismatch stops at the end of the shorter range. For a 10-byte file and an
    // 8-byte re-save equal up to there, it returns 8. If the re-save is longer and the file is its
    // prefix, it returns file.size(). Only equal length and equal content give nullopt.
    const auto [f, s] = std::mismatch(file.begin(), file.end(), saved.begin(), saved.end());
    if (f == file.end() && s == saved.end()) return std::nullopt;
    return static_cast<std::size_t>(f - file.begin());
}

// The same figures as describeCounts, with empty again derived as slots minus inUse.
Json countsJson(const ProjectCounts& c) {
    return {{"roomSlots", c.slots},       {"inUse", c.inUse},
            {"empty", c.slots - c.inUse}, {"outsideRooms", c.outside},
            {"statics", c.statics},       {"lights", {{"radial", c.radial}, {"cone", c.cone}, {"uniform", c.uniform}}}};
}

// What `check` finds in a file that loads.
struct CheckFacts {
    std::size_t size = 0;
    // Bytes the loader found after the trailer; a re-save does not reproduce them.
    std::uint64_t bytesAfterTrailer = 0;
    std::optional<std::size_t> difference;  // where a re-save first differs
    ProjectCounts counts;

    // A file is well-formed only with no trailing bytes and a byte-identical re-save.
    bool wellFormed() const { return bytesAfterTrailer == 0 && !difference; }
};

void printCheck(std::ostream& out, const std::string& path, const CheckFacts& f) {
    const std::string counts = describeCounts(f.counts);
    const std::string name = quotedPath(path);
    // Trailing bytes are tested first. With them the re-save is always shorter, so difference is
    // also set, and this branch explains the mismatch by the length instead of printing its
    // offset.
    if (f.bytesAfterTrailer > 0) {
        out << name << " loads but is not well-formed: " << countOf(f.bytesAfterTrailer, "byte follows", "bytes follow")
            << " the trailer\n"
            << counts << "\n"
            << "a re-save is not byte-identical: it ends at the trailer, "
            << countOf(f.bytesAfterTrailer, "byte", "bytes") << " shorter\n";
    } else if (f.difference) {
        out << name << " loads, but a re-save differs from it at byte " << *f.difference << "\n" << counts << "\n";
    } else {
        out << name << " is well-formed: " << countOf(f.size, "byte", "bytes") << "\n"
            << counts << "\n"
            << "a re-save is byte-identical\n";
    }
}

Json checkJson(const std::string& path, const CheckFacts& f) {
    // "error" is null so that these entries line up with errorJson entries in the same array;
    // resaveIdentical repeats the condition of wellFormed.
    return {{"project", systemTextToUtf8(path)},
            {"error", nullptr},
            {"wellFormed", f.wellFormed()},
            {"bytes", f.size},
            {"bytesAfterTrailer", f.bytesAfterTrailer},
            {"resaveIdentical", !f.difference && f.bytesAfterTrailer == 0},
            {"firstDifference", f.difference ? Json(*f.difference) : Json(nullptr)},
            {"counts", countsJson(f.counts)}};
}

// Checks one project: the facts of a file that loads.
Expected<CheckFacts> checkProject(const std::string& path) {
    // Read once: the re-save is compared with the very bytes that were loaded.
    InputBytes file;
    // loadInput also fills `file` with the bytes it read, so size and comparison use exactly what
    // was parsed.
    const Expected<LoadedProject> loaded = loadInput(path, {.bytes = &file});
    // A load failure ends here; only files that load produce facts.
    if (!loaded) return Failure{systemTextToUtf8(loaded.message())};
    CheckFacts facts;
    facts.size = file.size();
    facts.bytesAfterTrailer = loaded->bytesAfterTrailer;
    // The loaded project is encoded again and compared with the original bytes.
    facts.difference = firstDifference(file, encodeProject(*loaded));
    facts.counts = countProject(loaded->project);
    return facts;
}

// The error that a project which loads but is not well-formed gives.
std::optional<std::string> notWellFormed(const std::string& path, const CheckFacts& f) {
    // The same order as printCheck, so the error line names the same cause as the printed report;
    // a well-formed file gives nullopt.
    if (f.bytesAfterTrailer > 0) {
        return quotedPath(path) +
               " is not well-formed: " + countOf(f.bytesAfterTrailer, "byte follows", "bytes follow") + " the trailer";
    }
    if (f.difference) return "a re-save of " + quotedPath(path) + " differs at byte " + std::to_string(*f.difference);
    return std::nullopt;
}

}  // namespace

// Checks each project independently and keeps going after a failure. Load failures and
// loaded-but-not-well-formed files both count as failed, and any failure gives kExitFailure.
int runCheck(const Invocation& v, std::ostream& out, std::ostream& err) {
    Messages messages(err, v.quiet);
    Json json = Json::array();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        const std::string& path = v.projects[i];
        const Expected<CheckFacts> facts = checkProject(path);
        if (!facts) {
            // Failures become JSON entries too, so the array holds one entry per project in
            // argument order.
            if (v.json) json.push_back(errorJson(path, facts.message()));
            messages.error(facts.message());
            ++failed;
            continue;
        }
        if (v.json) {
            json.push_back(checkJson(path, *facts));
        } else {
            if (i > 0) out << '\n';
            printCheck(out, path, *facts);
        }
        // A file that loads but is not well-formed is still reported in full above, and it also
        // gets an error line on err.
        if (const std::optional<std::string> error = notWellFormed(path, *facts)) {
            messages.error(*error);
            ++failed;
        }
    }
    // The JSON is printed once, as a single array, after every project has been checked.
    if (v.json) printJson(out, json);
    // The well-formed count is the number of projects minus failed; printTotal writes nothing for
    // a single project.
    printTotal(messages, v, failed, digitGroups(v.projects.size() - failed) + " well-formed");
    return failed > 0 ? kExitFailure : kExitSuccess;
}

}  // namespace vesmarel::cli
