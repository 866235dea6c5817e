/*
 * Carries out the list, check, light, render and diff commands: each loads its projects through
 * loadInput and turns them into room tables, check results, lit and saved projects, SVG drawings
 * or lists of differences, as text or JSON. Messages is shared by every command so that errors and
 * summary lines go to standard error the same way, and printTotal closes a run of several projects
 * with one sum. outputsOf maps each project to its target before any project is touched. For
 * light, ProjectLighting::run joins loading, lighting and saving: HandedOverAsDecoded feeds rooms
 * to the lighting while the loader decodes, and save lets saveOutput wait on each room through a
 * RoomGate.
 */
#include "cli/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "cli/arguments.h"
#include "cli/backups.h"
#include "cli/change_listing.h"
#include "cli/change_report.h"
#include "cli/interrupts.h"
#include "cli/light_progress.h"
#include "cli/light_run.h"
#include "cli/project_diff.h"
#include "cli/room_list.h"
#include "cli/room_summary.h"
#include "cli/room_svg.h"
#include "cli/streams.h"
#include "cli/text.h"
#include "lighting/worker_thread.h"
#include "project/file_io.h"
#include "project/loader.h"
#include "project/saver.h"

namespace vesmarel::cli {

namespace {

using Json = nlohmann::ordered_json;

// JSON of names that are not UTF-8 keeps their bytes shown as U+FFFD.
void printJson(std::ostream& out, const Json& json) {
    // Indent of two spaces with ensure_ascii off, so UTF-8 text is written as is; the replace
    // handler makes dump substitute bad bytes instead of throwing.
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

// Errors always reach standard error; summary lines only without -q.
class Messages {
public:
    // Holds a reference to the stream, so the stream must outlive the Messages.
    Messages(std::ostream& err, bool quiet) : err_(err), quiet_(quiet) {}
    // Returns fail's exit code, so a caller can return it directly or keep it as the run's code.
    int error(const std::string& message) { return fail(err_, kExitFailure, message); }
    void summary(const std::string& line) {
        if (!quiet_) err_ << kProgramName << ": " << line << '\n';
    }
    // Where a progress line may go: standard error when it is a terminal,
    // without -q.
    std::ostream* terminal() const {
        // The address test means a stream passed in place of std::cerr, even one that ends at a
        // terminal, never gets a progress line.
        return !quiet_ && &err_ == &std::cerr && standardErrorIsTerminal() ? &err_ : nullptr;
    }

private:
    std::ostream& err_;
    bool quiet_;
};

// Loads `path`, or reports the loader's error and returns false.
bool load(const std::string& path, LoadedProject& loaded, LoadReport& report, Messages& messages) {
    // loadInput returns 0 on success; any other value leaves its message in report.error, which is
    // converted from system text before it is shown.
    if (loadInput(path, loaded, report) == 0) return true;
    messages.error(systemTextToUtf8(report.error));
    return false;
}

// Standard stream names are never folders; a path that stat cannot reach counts as no folder, so
// -o naming a missing path is taken as a file.
bool isFolder(const std::string& path) {
    struct stat status {};
    return !isStandardStream(path) && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The last component of a path; both separators count on Windows.
std::string fileNameOf(const std::string& path) {
#ifdef _WIN32
    // With no separator the whole path is the name: "c.prj" stays "c.prj", and "a/b/c.prj" gives
    // "c.prj".
    const auto slash = path.find_last_of("/\\");
#else
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string inFolder(const std::string& folder, const std::string& name) {
    // A trailing separator of either kind is not doubled: "out" and "out/" both give "out/x.svg".
    const bool separated = folder.ends_with('/') || folder.ends_with('\\');
    return folder + (separated ? "" : "/") + name;
}

// The output of each project when -o names a folder: its file name with
// `extension` in place of ".prj" (or "" to keep it). Two projects may not
// end up at the same place.
bool outputsInFolder(const std::vector<std::string>& projects, const std::string& folder, const std::string& extension,
                     std::vector<std::string>& outputs, std::string& error) {
    // Outputs are compared as strings, so a/x.prj and b/x.prj, which both map to folder/x.prj, are
    // refused before anything is written.
    std::set<std::string> seen;
    for (const std::string& project : projects) {
        // Checked for each project, so one "-" among several projects refuses the whole mapping.
        if (isStandardStream(project)) {
            error = "standard input has no file name to keep in folder " + quotedPath(folder);
            return false;
        }
        std::string name = fileNameOf(project);
        if (!extension.empty()) {
            const auto dot = name.rfind('.');
            // Only the last extension is replaced: "castle.prj" with ".svg" gives "castle.svg",
            // "noext" gives "noext.svg", and ".hidden", whose only dot is at position 0, gives
            // ".hidden.svg".
            name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + extension;
        }
        const std::string output = inFolder(folder, name);
        if (!seen.insert(output).second) {
            error = "two projects would both be written to " + quotedPath(output);
            return false;
        }
        outputs.push_back(output);
    }
    return true;
}

// Where each project's output goes: `-o` itself, or into the folder it names.
bool outputsOf(const Invocation& v, const std::string& extension, std::vector<std::string>& outputs,
               std::string& error) {
    // In place, each project is its own output, so no folder or count check applies.
    if (v.inPlace) {
        outputs = v.projects;
        return true;
    }
    if (!v.output) {
        // Without -o every project goes to "-", standard output, whatever their number.
        outputs.assign(v.projects.size(), "-");
        return true;
    }
    if (isFolder(*v.output)) return outputsInFolder(v.projects, *v.output, extension, outputs, error);
    // A single project may name any file with -o; several need the existing folder tested just
    // above.
    if (v.projects.size() > 1) {
        error = "with several projects, -o must name an existing folder: " + quotedPath(*v.output) + " is not one";
        return false;
    }
    outputs = {*v.output};
    return true;
}

// Always returns kExitFailure, so callers can return it directly.
int usageFailure(std::ostream& err, Command command, const std::string& message) {
    err << usageErrorLine({command, message}) << '\n';
    return kExitFailure;
}

// A heading before each project's output when there are several.
void printHeading(std::ostream& out, const Invocation& v, std::size_t index) {
    // A single project gets no heading; from the second project on a blank line separates the
    // blocks.
    if (v.projects.size() < 2) return;
    if (index > 0) out << '\n';
    out << quotedPath(v.projects[index]) << ":\n";
}

// With several projects, the last line on standard error sums them up.
void printTotal(Messages& messages, const Invocation& v, std::size_t failed, const std::string& rest) {
    // rest is appended after a colon only when not empty, e.g. "total: 3 projects, 1 failed".
    if (v.projects.size() < 2) return;
    messages.summary("total: " + countOf(v.projects.size(), "project", "projects") + ", " + std::to_string(failed) +
                     " failed" + (rest.empty() ? "" : ": " + rest));
}

// ---- list

const char* yesNo(bool value) { return value ? "yes" : "no"; }

struct Column {
    std::string heading;
    bool rightAligned;
};

// A row may have no more cells than there are columns, since the widths are indexed by cell
// position.
void printTable(std::ostream& out, const std::vector<Column>& columns,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    // Widths start from the headings, so a column is never narrower than its heading.
    for (const Column& c : columns) widths.push_back(columnWidth(c.heading));
    for (const auto& row : rows) {
        // Each width is the largest columnWidth over heading and cells, so the padding below never
        // goes negative.
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], columnWidth(row[i]));
    }
    const auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string padding(widths[i] - columnWidth(cells[i]), ' ');
            if (i > 0) line += "  ";
            // Two spaces separate the columns; right-aligned cells put their padding in front.
            line += columns[i].rightAligned ? padding + cells[i] : cells[i] + padding;
        }
        // Trailing spaces from left-aligned last cells are cut; a line of spaces alone gives npos,
        // and npos + 1 wraps to 0, so the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    std::vector<std::string> headings;
    for (const Column& c : columns) headings.push_back(c.heading);
    printRow(headings);
    for (const auto& row : rows) printRow(row);
}

void printRoomTable(std::ostream& out, const std::vector<RoomSummary>& rooms) {
    // Counts are right-aligned, text columns left-aligned.
    const std::vector<Column> columns = {{"room", true},    {"name", false},  {"in use", false}, {"outside", false},
                                         {"statics", true}, {"radial", true}, {"cone", true},    {"uniform", true}};
    std::vector<std::vector<std::string>> rows;
    for (const RoomSummary& r : rooms) {
        // An empty slot shows "<empty>" in place of its name, and printableText is applied only to
        // names of rooms in use.
        rows.push_back({std::to_string(r.index), r.inUse ? printableText(r.name) : "<empty>", yesNo(r.inUse),
                        yesNo(r.outside), std::to_string(r.statics), std::to_string(r.radialLights),
                        std::to_string(r.coneLights), std::to_string(r.uniformLights)});
    }
    printTable(out, columns, rows);
}

Json roomListJson(const std::vector<RoomSummary>& rooms) {
    Json list = Json::array();
    for (const RoomSummary& r : rooms) {
        Json room;
        room["index"] = r.index;
        // An empty slot has a null name; names in use pass through windows1252ToUtf8 before they
        // enter the JSON.
        room["name"] = r.inUse ? Json(windows1252ToUtf8(r.name)) : Json(nullptr);
        room["inUse"] = r.inUse;
        room["outside"] = r.outside;
        room["statics"] = r.statics;
        room["lights"] = {{"radial", r.radialLights}, {"cone", r.coneLights}, {"uniform", r.uniformLights}};
        list.push_back(std::move(room));
    }
    return list;
}

// ---- check

struct ProjectCounts {
    std::uint64_t slots = 0, inUse = 0, outside = 0, statics = 0, radial = 0, cone = 0, uniform = 0;
};

ProjectCounts countProject(const Project& project) {
    ProjectCounts c;
    // Every summarized slot counts, empty or not; inUse and outside add their bools as 0 or 1.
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

std::string describeCounts(const ProjectCounts& c) {
    // Empty slots are derived rather than counted: 10 slots with 7 in use give "(7 in use, 3
    // empty)"; the light total is the sum of the three kinds.
    return countOf(c.slots, "room slot", "room slots") + " (" + std::to_string(c.inUse) + " in use, " +
           std::to_string(c.slots - c.inUse) + " empty), " + countOf(c.outside, "outside room", "outside rooms") +
           ", " + countOf(c.statics, "static", "statics") + ", " +
           countOf(c.radial + c.cone + c.uniform, "light", "lights") + " (" + std::to_string(c.radial) + " radial, " +
           std::to_string(c.cone) + " cone, " + std::to_string(c.uniform) + " uniform)";
}

// Where a re-saved image first differs from the file, or nullopt if it
// does not.
std::optional<std::size_t> firstDifference(std::span<const std::uint8_t> file, std::span<const std::uint8_t> saved) {
    // The four-iterator mismatch stops at the end of the shorter span, so a length difference also
    // counts as a difference.
    const auto [f, s] = std::mismatch(file.begin(), file.end(), saved.begin(), saved.end());
    // Equal only when both spans end together; a 100-byte file whose 90-byte re-save matches
    // throughout gives 90, the length of the shorter.
    if (f == file.end() && s == saved.end()) return std::nullopt;
    return static_cast<std::size_t>(f - file.begin());
}

Json countsJson(const ProjectCounts& c) {
    return {{"roomSlots", c.slots},       {"inUse", c.inUse},
            {"empty", c.slots - c.inUse}, {"outsideRooms", c.outside},
            {"statics", c.statics},       {"lights", {{"radial", c.radial}, {"cone", c.cone}, {"uniform", c.uniform}}}};
}

// What `check` finds in a file that loads.
struct CheckFacts {
    // Byte size of the file as read for the load.
    std::size_t size = 0;
    std::uint64_t bytesAfterTrailer = 0;
    std::optional<std::size_t> difference;  // where a re-save first differs
    ProjectCounts counts;

    // Both conditions are required: trailing bytes alone already make the file not well-formed.
    bool wellFormed() const { return bytesAfterTrailer == 0 && !difference; }
};

void printCheck(std::ostream& out, const std::string& path, const CheckFacts& f) {
    const std::string counts = describeCounts(f.counts);
    const std::string name = quotedPath(path);
    // Trailing bytes take precedence over a difference at a given byte, and the message states how
    // much shorter the re-save is.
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
    return {{"project", systemTextToUtf8(path)},
            {"error", nullptr},
            {"wellFormed", f.wellFormed()},
            {"bytes", f.size},
            {"bytesAfterTrailer", f.bytesAfterTrailer},
            {"resaveIdentical", !f.difference && f.bytesAfterTrailer == 0},
            {"firstDifference", f.difference ? Json(*f.difference) : Json(nullptr)},
            {"counts", countsJson(f.counts)}};
}

Json errorJson(const std::string& path, const std::string& error) {
    // The same two keys as a success entry, so each array element has "project" and "error".
    return {{"project", systemTextToUtf8(path)}, {"error", error}};
}

// Checks one project: its facts, or false with the error reported.
bool checkProject(const std::string& path, CheckFacts& facts, std::string& error) {
    LoadedProject loaded;
    LoadReport report;
    // Read once: the re-save is compared with the very bytes that were loaded.
    InputBytes file;
    // file is passed so the loader fills it with the bytes it read, and the comparison uses those
    // bytes rather than a second read.
    if (loadInput(path, loaded, report, &file) != 0) {
        error = systemTextToUtf8(report.error);
        return false;
    }
    facts.size = file.size();
    facts.bytesAfterTrailer = report.bytesAfterTrailer;
    // encodeProject re-encodes the loaded project in memory; nothing is written to disk.
    facts.difference = firstDifference(file, encodeProject(loaded));
    facts.counts = countProject(loaded.project);
    // A file that loads but is not well-formed still returns true with its facts, and the error
    // set here makes runCheck count it as failed.
    if (report.bytesAfterTrailer > 0) {
        error = quotedPath(path) +
                " is not well-formed: " + countOf(report.bytesAfterTrailer, "byte follows", "bytes follow") +
                " the trailer";
    } else if (facts.difference) {
        error = "a re-save of " + quotedPath(path) + " differs at byte " + std::to_string(*facts.difference);
    }
    return true;
}

// ---- light

// The sums over several projects.
struct LightTotals {
    std::uint64_t written = 0, roomsLit = 0, staticsLit = 0, staticsChanged = 0, outsideReceived = 0;

    void add(const LightReport& r) {
        // Counts a project once it reaches add, dry runs included, so runLight can derive the
        // failures as projects minus written.
        ++written;
        roomsLit += r.roomsLit();
        staticsLit += r.staticsLit();
        staticsChanged += r.staticsChanged();
        outsideReceived += r.outsideRoomsReceived();
    }
    std::string text(bool dryRun) const {
        // Dry runs read "would be written" while the counts still come from the lighting that was
        // done.
        return std::to_string(written) + (dryRun ? " would be written, " : " written, ") +
               countOf(roomsLit, "room", "rooms") + " lit, " + countOf(staticsLit, "static", "statics") + " lit, " +
               std::to_string(staticsChanged) + " changed colour, " +
               countOf(outsideReceived, "outside room", "outside rooms") + " received light";
    }
};

// Hands each room to the lighting as soon as it is decoded: every slot in
// use, as light lights by default, unless the rooms are chosen once the
// whole project is.
class HandedOverAsDecoded final : public DecodeWatcher {
public:
    // project is the project being filled by the loader, so rooms[index] can be read as soon as
    // that room is decoded.
    HandedOverAsDecoded(ReportedLighting& lighting, const Project& project, bool everySlotInUse)
        : lighting_(lighting), project_(project), everySlotInUse_(everySlotInUse) {}

    // Nothing is done when the room slots are sized; rooms are only handed over one by one below.
    void roomsSized(Project&) override {}
    void roomDecoded(std::size_t index) override {
        // With --rooms nothing is handed over here and the chosen rooms are added after the load;
        // empty slots are never lit by default.
        if (everySlotInUse_ && !project_.rooms[index].isEmptySlot()) lighting_.add(static_cast<std::int32_t>(index));
    }

private:
    ReportedLighting& lighting_;
    const Project& project_;
    const bool everySlotInUse_;
};

// light for one project at a time, with the options of the run.
class ProjectLighting {
public:
    // rooms is null without --rooms; its RoomList is owned by runLight and must outlive this
    // object.
    ProjectLighting(const Invocation& v, const RoomList* rooms, Messages& messages)
        : v_(v), rooms_(rooms), messages_(messages) {}

    // Loads, lights and saves one project as one flow, and prints what it
    // did: each room is lit as soon as it is decoded (or, with --rooms, once
    // the whole project is and the rooms are chosen), and the save writes
    // each room as soon as it is lit. Returns the exit code of this project.
    int run(const std::string& path, const std::string& output, std::ostream& out, Json& json, LightTotals& totals) {
        LoadedProject loaded;
        LoadReport load;
        LightingProgress progress;
        // The progress line goes nowhere when Messages::terminal gives null.
        ProgressLine line(messages_.terminal(), quotedPath(path), progress);
        ReportedLighting lighting(loaded.project, v_.lightStatics, v_.updateOutside, &progress, &line);
        // Built before the load because loadInput calls it back while decoding, which starts the
        // lighting before the project is complete.
        HandedOverAsDecoded handOver(lighting, loaded.project, rooms_ == nullptr);
        if (loadInput(path, loaded, load, nullptr, &handOver) != 0)
            return failed(path, systemTextToUtf8(load.error), json);
        std::string error;
        if (rooms_ != nullptr) {
            std::vector<std::int32_t> rooms;
            if (!selectRooms(*rooms_, loaded.project, rooms, error))
                return failed(path, quotedPath(path) + ": --rooms: " + error, json);
            // Only after the whole project is loaded, since selectRooms checks the choice against
            // every slot.
            for (const std::int32_t r : rooms) lighting.add(r);
        }

        const std::string backup = backupName(path, v_.backup, v_.backupSuffix);
        // A dry run skips the save but still lights every handed room, so its report and totals
        // are real.
        if (!v_.dryRun && !save(path, output, backup, loaded, lighting, out, error)) {
            lighting.finish();  // memory that ran out while lighting is reported first
            return failed(path, error, json);
        }
        // finish is called once on every path that gets this far, after the save has waited for
        // the rooms it needed.
        const LightReport report = lighting.finish();
        // Ended after the lighting has finished, so the progress line is closed before the summary
        // line is printed.
        line.end();
        if (v_.report && !writeLightingReport(v_, path, loaded.project, report, out, error))
            return failed(path, error, json);

        // Only projects that got through save and report reach the totals.
        totals.add(report);
        messages_.summary(summaryLine(output, backup, report, load.bytesAfterTrailer));
        if (v_.json) {
            json.push_back({{"project", systemTextToUtf8(path)},
                            {"error", nullptr},
                            {"output", systemTextToUtf8(output)},
                            {"written", !v_.dryRun},
                            {"backup", backup.empty() ? Json(nullptr) : Json(systemTextToUtf8(backup))},
                            {"summary", summaryJson(report, load.bytesAfterTrailer)},
                            {"rooms", lightChangesJson(report)}});
        } else if (v_.listChanges && output != "-") {
            printLightChanges(out, quotedPath(path) + ":\n", report);
        }
        return kExitSuccess;
    }

private:
    int failed(const std::string& path, const std::string& error, Json& json) {
        // Each failed project still adds one entry to the JSON array, so the array keeps one entry
        // per project that reached run.
        if (v_.json) json.push_back(errorJson(path, error));
        return messages_.error(error);
    }

    // Saves the project while it is lit, each room as soon as it is, where
    // the target changes only once the whole image is written; anything else
    // (a device, standard output, a file with other names, written in
    // place) waits until every room is lit, so that an interruption never
    // waits for the lighting, nor finds part of an image written.
    static bool save(const std::string& path, const std::string& output, const std::string& backup,
                     const LoadedProject& loaded, ReportedLighting& lighting, std::ostream& out, std::string& error) {
        // The backup is written before any room is awaited, as a copy of the file still on disk.
        if (!backup.empty() && !writeBackup(path, backup, error)) return false;
        // saveOutput calls the gate for each room before writing it, so rooms are written in order
        // as the lighting releases them.
        const RoomGate gate = [&lighting](std::size_t room) { return lighting.awaitRoom(room); };
        // Standard output and targets that saveOutput does not write through a new file must not
        // be touched while lighting may still fail or be interrupted.
        if (isStandardStream(output) || !savedThroughANewFile(output.c_str())) {
            // Every room first; a run that failed gives the save up at its first room.
            for (std::size_t room = 0; room < loaded.project.rooms.size(); ++room) {
                // A false await means the run failed, so the loop stops there and saveOutput meets
                // the same refusal at its first room.
                if (!lighting.awaitRoom(room)) break;
            }
        }
        // On failure saveOutput leaves its message in system text, converted just after.
        if (saveOutput(output, loaded, out, error, gate)) return true;
        error = systemTextToUtf8(error);
        return false;
    }

    // The old file under its backup name, put in place as a new file with the
    // old file's access; only when the save will not be refused, so that a
    // refused save leaves an older backup alone.
    static bool writeBackup(const std::string& path, const std::string& backup, std::string& error) {
        // The check comes before the old bytes are read, so a save that would be refused never
        // replaces an older backup.
        if (!checkSaveAllowed(path.c_str(), &error)) {
            error = systemTextToUtf8(error);
            return false;
        }
        InputBytes old;
        // The old file is read whole into memory and written under the backup name from those
        // bytes.
        if (!readFileBytes(path.c_str(), old, error)) {
            error = "cannot read " + quotedPath(path) + " to back it up: " + systemTextToUtf8(error);
            return false;
        }
        if (replaceNameKeepingMetadata(backup.c_str(), path.c_str(), old, error)) return true;
        // The message ends by saying the project itself was left as it was.
        error = "cannot write the backup " + quotedPath(backup) + ": " + systemTextToUtf8(error) + "; " +
                quotedPath(path) + " is unchanged";
        return false;
    }

    std::string summaryLine(const std::string& output, const std::string& backup, const LightReport& report,
                            std::uint64_t bytesDropped) const {
        // Standard output is named as such here, since quotedPath would name "-" as standard
        // input.
        const std::string target = isStandardStream(output) ? "standard output" : quotedPath(output);
        std::string line = (v_.dryRun ? "would write " : "wrote ") + target;
        if (!backup.empty()) line += " (old file kept as " + quotedPath(backup) + ")";
        line += ": " + lightSummary(report);
        // Only when the load left bytes after the trailer, which the save does not write; for 3
        // such bytes the line ends with the count of 3 bytes "after the trailer were dropped".
        if (bytesDropped > 0) {
            line += std::string("; the ") + countOf(bytesDropped, "byte", "bytes") + " after the trailer " +
                    (v_.dryRun ? "would be" : "were") + " dropped";
        }
        return line;
    }

    static Json summaryJson(const LightReport& r, std::uint64_t bytesDropped) {
        return {{"roomsLit", r.roomsLit()},
                {"roomsSkipped", r.roomsSkipped()},
                {"staticsLit", r.staticsLit()},
                {"staticsChanged", r.staticsChanged()},
                {"outsideRoomsReceived", r.outsideRoomsReceived()},
                {"outsideSource", r.outsideSource ? Json(*r.outsideSource) : Json(nullptr)},
                {"bytesAfterTrailerDropped", bytesDropped}};
    }

    const Invocation& v_;
    const RoomList* rooms_;
    Messages& messages_;
};

// ---- render

bool renderProject(const std::string& path, const std::string& roomText, std::string& svg, std::string& error) {
    LoadedProject loaded;
    LoadReport report;
    // render loads the whole project with no watcher; nothing is lit.
    if (loadInput(path, loaded, report) != 0) {
        error = systemTextToUtf8(report.error);
        return false;
    }
    const Project& project = loaded.project;
    RoomList list;
    std::vector<std::int32_t> chosen;
    // parseOneRoom accepts a single room; selectRooms then checks it against this project, and
    // both errors get the same prefix.
    if (!parseOneRoom(systemTextToUtf8(roomText), list, error) || !selectRooms(list, project, chosen, error)) {
        error = quotedPath(path) + ": --room: " + error;
        return false;
    }
    // front is taken as the one room that selectRooms chose from a single-room list.
    const std::int32_t index = chosen.front();
    const Room& room = project.rooms[static_cast<std::size_t>(index)];
    // An empty slot is refused rather than drawn as an empty picture.
    if (room.isEmptySlot()) {
        error = quotedPath(path) + ": --room: room " + std::to_string(index) +
                " is an empty slot, there is nothing to draw";
        return false;
    }
    svg = renderRoomSvg(room, index);
    return true;
}

}  // namespace

std::string quotedPath(const std::string& path) {
    // "-" is shown by the standard input name; any other path is quoted and converted from system
    // text.
    return isStandardStream(path) ? kStandardInputName : systemTextToUtf8(quotedName(path));
}

bool writeText(const std::string& path, const std::string& text, std::ostream& out, std::string& error) {
    // "-" goes to out with no error possible; a file is replaced as a whole by
    // replaceFileAtomically.
    if (isStandardStream(path)) {
        out << text;
        return true;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (replaceFileAtomically(path.c_str(), std::span(bytes, text.size()), error)) return true;
    error = "cannot write " + quotedPath(path) + ": " + systemTextToUtf8(error);
    return false;
}

int fail(std::ostream& err, int exitCode, const std::string& message) {
    // Every message carries the program name as its prefix.
    err << kProgramName << ": " << message << '\n';
    return exitCode;
}

int runList(const Invocation& v, std::ostream& out, std::ostream& err) {
    Messages messages(err, v.quiet);
    int code = kExitSuccess;
    std::size_t failed = 0;
    Json all = Json::array();
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        const std::string& path = v.projects[i];
        LoadedProject loaded;
        LoadReport report;
        if (loadInput(path, loaded, report) != 0) {
            const std::string error = systemTextToUtf8(report.error);
            // One failure makes the run's code a failure for good, while the other projects are
            // still listed.
            code = messages.error(error);
            ++failed;
            if (v.json) all.push_back(errorJson(path, error));
            continue;
        }
        const std::vector<RoomSummary> rooms = summarizeRooms(loaded.project);
        if (v.json) {
            all.push_back({{"project", systemTextToUtf8(path)}, {"error", nullptr}, {"rooms", roomListJson(rooms)}});
        } else {
            printHeading(out, v, i);
            printRoomTable(out, rooms);
        }
    }
    // One project gives its array of rooms alone.
    if (v.json && v.projects.size() == 1 && code == kExitSuccess) printJson(out, all[0]["rooms"]);
    if (v.json && v.projects.size() > 1) printJson(out, all);
    printTotal(messages, v, failed, "");
    return code;
}

int runLight(const Invocation& v, std::ostream& out, std::ostream& err) {
    RoomList rooms;
    std::string error;
    // --rooms is parsed once, before any project is loaded, so a bad list stops the run with a
    // usage error and nothing is touched.
    if (v.rooms && !parseRoomList(systemTextToUtf8(*v.rooms), rooms, error)) {
        return usageFailure(err, Command::Light, "--rooms: " + error);
    }
    std::vector<std::string> outputs;
    // An empty extension keeps each project's own file name when -o names a folder.
    if (!outputsOf(v, "", outputs, error)) return usageFailure(err, Command::Light, error);

    Messages messages(err, v.quiet);
    ProjectLighting lighting(v, v.rooms ? &rooms : nullptr, messages);
    LightTotals totals;
    Json json = Json::array();
    int code = kExitSuccess;
    // Lives for the whole loop, so an interrupt ends the run across every project, not just the
    // current one.
    const InterruptsEndTheRun interrupts;
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        // The worst code of any project wins, so one failure makes the run fail while the rest are
        // still processed.
        code = std::max(code, lighting.run(v.projects[i], outputs[i], out, json, totals));
    }
    if (v.json) printJson(out, json);
    // Projects minus written gives the failures: 5 projects with 4 written report "1 failed".
    printTotal(messages, v, v.projects.size() - totals.written, totals.text(v.dryRun));
    return code;
}

int runCheck(const Invocation& v, std::ostream& out, std::ostream& err) {
    Messages messages(err, v.quiet);
    Json json = Json::array();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        const std::string& path = v.projects[i];
        CheckFacts facts;
        std::string error;
        const bool loaded = checkProject(path, facts, error);
        // A file that loaded gets its facts even when it is not well-formed, so its JSON entry
        // shows why, and the error is reported below as well.
        if (loaded && v.json) json.push_back(checkJson(path, facts));
        if (!loaded && v.json) json.push_back(errorJson(path, error));
        if (loaded && !v.json) {
            // The blank line depends on the index, not on whether the previous project printed
            // anything.
            if (i > 0) out << '\n';
            printCheck(out, path, facts);
        }
        // error is set both for load failures and for files that load but are not well-formed, so
        // both count as failed.
        if (!error.empty()) {
            messages.error(error);
            ++failed;
        }
    }
    if (v.json) printJson(out, json);
    // Well-formed is derived as projects minus failed, e.g. 3 projects with 1 failed give "2
    // well-formed".
    printTotal(messages, v, failed, std::to_string(v.projects.size() - failed) + " well-formed");
    // Only success or kExitFailure; the failures' own exit codes from Messages::error are not
    // kept.
    return failed > 0 ? kExitFailure : kExitSuccess;
}

int runRender(const Invocation& v, std::ostream& out, std::ostream& err) {
    std::vector<std::string> outputs;
    std::string error;
    // ".svg" replaces each project's extension when -o names a folder.
    if (!outputsOf(v, ".svg", outputs, error)) return usageFailure(err, Command::Render, error);
    // Without -o outputsOf maps every project to "-", and several drawings would then share
    // standard output.
    if (v.projects.size() > 1 && !v.output) {
        return usageFailure(err, Command::Render, "with several projects, -o must name an existing folder");
    }
    Messages messages(err, v.quiet);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        std::string svg;
        // Short-circuit: error holds the message of whichever step failed, and nothing is written
        // for a project that did not render.
        const bool ok = renderProject(v.projects[i], v.room, svg, error) && writeText(outputs[i], svg, out, error);
        if (!ok) {
            messages.error(error);
            ++failed;
        } else if (v.projects.size() > 1) {
            // With one project no success line is printed.
            messages.summary("wrote " + quotedPath(outputs[i]));
        }
    }
    printTotal(messages, v, failed, "");
    return failed > 0 ? kExitFailure : kExitSuccess;
}

namespace {

// Loads one side of a diff with its own copies of the fixed blocks.
bool loadCompared(const std::string& path, LoadedProject& loaded, ComparedFile& file, Messages& messages) {
    LoadReport report;
    // Errors are reported through messages inside load.
    if (!load(path, loaded, report, messages)) return false;
    // file keeps a pointer to loaded, so the LoadedProject must outlive the ComparedFile; runDiff
    // declares both pairs in the same scope.
    file = {&loaded, report.bytesAfterTrailer};
    return true;
}

}  // namespace

int runDiff(const Invocation& v, std::ostream& out, std::ostream& err) {
    Messages messages(err, v.quiet);
    LoadedProject a, b;
    ComparedFile fileA, fileB;
    // The second project is loaded only if the first succeeded, so at most one load error is
    // printed.
    if (!loadCompared(v.projects[0], a, fileA, messages) || !loadCompared(v.projects[1], b, fileB, messages)) {
        return kExitFailure;
    }
    // The differences are computed once and used by both the JSON and the text output and by the
    // summary.
    const std::vector<Difference> differences = diffProjects(fileA, fileB);
    if (v.json) {
        Json list = Json::array();
        for (const Difference& d : differences) list.push_back(differenceJson(d));
        printJson(out, {{"a", systemTextToUtf8(v.projects[0])},
                        {"b", systemTextToUtf8(v.projects[1])},
                        {"same", differences.empty()},
                        {"differences", std::move(list)}});
    } else {
        // One line per difference; an empty list prints nothing on standard output, and the
        // summary below says the files are the same.
        for (const Difference& d : differences) out << differenceLine(d) << '\n';
    }
    const std::string names = quotedPath(v.projects[0]) + " and " + quotedPath(v.projects[1]);
    if (differences.empty()) {
        messages.summary(names + " are the same");
        return kExitSuccess;
    }
    messages.summary(names + " differ: " + countOf(differences.size(), "difference", "differences"));
    // kExitDifferent distinguishes "files differ" from both success and the load failures above.
    return kExitDifferent;
}

}  // namespace vesmarel::cli
