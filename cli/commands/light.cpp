// light: loads, lights and saves each project, and reports what changed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/arguments/arguments.h"
#include "cli/arguments/exit_codes.h"
#include "cli/arguments/room_list.h"
#include "cli/commands/command_output.h"
#include "cli/commands/commands.h"
#include "cli/commands/report.h"
#include "cli/output/change_listing.h"
#include "cli/output/change_report.h"
#include "cli/pipeline/backups.h"
#include "cli/pipeline/interrupts.h"
#include "cli/pipeline/light_progress.h"
#include "cli/pipeline/light_run.h"
#include "cli/pipeline/project_io.h"
#include "cli/text/text.h"
#include "project/files/file_io.h"
#include "project/format/loader.h"
#include "project/format/saver.h"

namespace vesmarel::cli {

namespace {

// The sums over several projects.
struct LightTotals {
    std::uint64_t written = 0, roomsLit = 0, staticsLit = 0, staticsChanged = 0, outsideReceived = 0;

    void add(const LightReport& r) {
        ++written;
        roomsLit += r.roomsLit();
        staticsLit += r.staticsLit();
        staticsChanged += r.staticsChanged();
        outsideReceived += r.outsideRoomsReceived();
    }
    std::string text(const Invocation& v) const {
        return digitGroups(written) + (v.dryRun ? " would be written, " : " written, ") +
               countOf(roomsLit, "room", "rooms") + " lit, " + countOf(staticsLit, "static", "statics") + " lit, " +
               digitGroups(staticsChanged) + " changed colour" +
               (v.lighting.updateOutside
                    ? ", " + countOf(outsideReceived, "outside room", "outside rooms") + " received light"
                    : "");
    }
};

// The rooms that light lights without --rooms: every slot in use.
std::vector<std::int32_t> everySlotInUse(const Project& project) {
    std::vector<std::int32_t> rooms;
    for (std::size_t i = 0; i < project.rooms.size(); ++i) {
        if (!project.rooms[i].isEmptySlot()) rooms.push_back(static_cast<std::int32_t>(i));
    }
    return rooms;
}

// One file of a run, as a clash names it.
struct RunFile {
    const char* option;   // the option that names it, or "" for a project and standard output
    std::string written;  // what is written: the quoted path, or "standard output"
    std::string what;     // as what is overwritten: "the project 'a.prj'", "the backup 'a.prj~'"
    FileIdentity file;    // the file it is, links followed
    FileIdentity name;    // the name it is under, links followed but a backup's
    std::size_t project;  // the project it belongs to
    bool isProject;       // read, not written
    bool isTarget;        // where the project is saved
    bool isBackup;        // replaces its name, never writes through it
};

// Every file that the run reads or writes that is there or would be made:
// each project, each -o target, each backup, the --report page, and
// standard output when it is a file.
std::vector<RunFile> runFiles(const Invocation& v, const std::vector<std::string>& outputs,
                              const std::vector<std::string>& backups) {
    std::vector<RunFile> files;
    const auto add = [&files](const char* option, const std::string& what, const std::string& path, std::size_t project,
                              bool read, bool target = false, bool backup = false) {
        RunFile f{option, "", "", {}, {}, project, read, target, backup};
        if (isStandardStream(path)) {
            const std::optional<FileIdentity> out = standardOutputIdentity();
            if (read || !out) return;
            f.file = *out;
            f.option = "";
            f.written = f.what = kStandardOutputName;
            files.push_back(std::move(f));
            return;
        }
        const std::optional<FileIdentity> file = fileIdentity(path.c_str());
        const std::optional<FileIdentity> name = nameIdentity(path.c_str(), !backup);
        if (!file || !name) return;
        f.file = *file;
        f.name = *name;
        f.written = quotedPath(path);
        f.what = what + " " + f.written;
        files.push_back(std::move(f));
    };
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        add("", "the project", v.projects[i], i, true);
        if (!v.inPlace) add("-o", "the project", outputs[i], i, false, true);
        if (!backups[i].empty()) add("--backup", "the backup", backups[i], i, false, false, true);
    }
    if (v.report) add("--report", "the report", *v.report, 0, false);
    add("", "", "-", 0, false);
    return files;
}

// Whether no file of the run takes another's place: no output is a project
// of the run (but the one that it saves over itself, as -i does) nor
// another output. The failure names both.
Expected<void> filesKeptApart(const std::vector<RunFile>& files) {
    for (std::size_t a = 0; a < files.size(); ++a) {
        for (std::size_t b = a + 1; b < files.size(); ++b) {
            const RunFile& x = files[a];
            const RunFile& y = files[b];
            // A backup takes the place of its name; anything else is written
            // into the file its name leads to.
            const bool same = x.isBackup || y.isBackup ? x.name == y.name && !x.name.name.empty() : x.file == y.file;
            if ((x.isProject && y.isProject) || !same || x.what == y.what) continue;
            // The later file is the one written over the earlier, unless it is a project.
            const RunFile& output = y.isProject ? x : y;
            const RunFile& other = y.isProject ? y : x;
            if (output.isTarget && other.isProject && output.project == other.project) continue;
            return Failure{std::string(output.option) + (*output.option ? ": " : "") + "will not write " +
                           output.written + " over " + other.what};
        }
    }
    return {};
}

bool namesOneFile(const std::string& a, const std::string& b) {
    if (isStandardStream(a) || isStandardStream(b)) return false;
    const std::optional<FileIdentity> x = fileIdentity(a.c_str());
    return x && x == fileIdentity(b.c_str());
}

// light for one project at a time, with the options of the run.
class ProjectLighting {
public:
    ProjectLighting(const Invocation& v, const RoomList* rooms, Messages& messages)
        : v_(v), rooms_(rooms), messages_(messages) {}

    // Lights one project in a straight line, and prints what it did: checks
    // that its outputs can be written, holds and reads the project, lights
    // the chosen rooms, writes the backup and the output, and lets the
    // project go. Returns the exit code of this project.
    int run(const std::string& path, const std::string& output, const std::string& backup, std::ostream& out,
            Json& json, LightTotals& totals) {
        if (!v_.dryRun) {
            if (auto writable = outputsWritable(output); !writable) return failed(path, writable.message(), json);
        }
        // With -i the project is held from before it is read until its new
        // bytes are in place; the backup is written from the bytes read.
        HeldFile held;
        InputBytes old;
        const bool writesBack = !v_.dryRun && (v_.inPlace || namesOneFile(path, output));
        const LoadKeeps keeps{.file = writesBack ? &held : nullptr, .bytes = backup.empty() ? nullptr : &old};
        Expected<LoadedProject> loaded = loadInput(path, keeps);
        if (!loaded) return failed(path, systemTextToUtf8(loaded.message()), json);
        const Expected<std::vector<std::int32_t>> rooms =
            rooms_ != nullptr ? selectRooms(*rooms_, loaded->project, path) : everySlotInUse(loaded->project);
        if (!rooms) return failed(path, quotedPath(path) + ": --rooms: " + rooms.message(), json);

        const LightReport report = light(path, loaded->project, *rooms);
        if (!v_.dryRun) {
            if (!backup.empty()) {
                if (auto kept = writeBackup(path, backup, old); !kept) return failed(path, kept.message(), json);
            }
            if (auto saved = saveOutput(output, *loaded, out, writesBack ? &held : nullptr); !saved)
                return failed(path, systemTextToUtf8(saved.message()), json);
        }
        held = {};
        if (v_.report) {
            if (auto written = writeLightingReport(v_, path, loaded->project, report, out); !written)
                return failed(path, written.message(), json);
        }

        totals.add(report);
        messages_.summary(summaryLine(output, backup, report, loaded->bytesAfterTrailer));
        if (v_.report) messages_.summary("wrote " + quotedPath(*v_.report));
        if (v_.json) {
            json.push_back({{"project", systemTextToUtf8(path)},
                            {"error", nullptr},
                            {"output", systemTextToUtf8(output)},
                            {"written", !v_.dryRun},
                            {"backup", backup.empty() ? Json(nullptr) : Json(systemTextToUtf8(backup))},
                            {"summary", summaryJson(report, loaded->bytesAfterTrailer)},
                            {"rooms", lightChangesJson(report)}});
        } else if (v_.listChanges) {
            printLightChanges(out, quotedPath(path) + ":\n", report);
        }
        return kExitSuccess;
    }

private:
    int failed(const std::string& path, const std::string& error, Json& json) {
        if (v_.json) json.push_back(errorJson(path, error));
        return messages_.error(error);
    }

    // The chosen rooms lit, with the progress line on the terminal while
    // they are; the line is gone before anything is written.
    LightReport light(const std::string& path, Project& project, const std::vector<std::int32_t>& rooms) {
        LightingProgress progress;
        ProgressLine line(messages_.terminal(), quotedPath(path), progress);
        return lightAndReport(project, rooms, v_.lighting, &progress, &line);
    }

    // Refuses, before any work, an output that a save would refuse: a
    // read-only file, a folder, a folder that is missing or read-only.
    Expected<void> outputsWritable(const std::string& output) const {
        for (const std::string* file : {&output, v_.report ? &*v_.report : nullptr}) {
            if (file == nullptr || isStandardStream(*file)) continue;
            if (auto allowed = checkSaveAllowed(file->c_str()); !allowed)
                return Failure{systemTextToUtf8(allowed.message())};
        }
        return {};
    }

    // The old file under its backup name, put in place as a new file with
    // the old file's access: the bytes read, under the lock that -i holds
    // until the new file is in place, so the old file exactly.
    static Expected<void> writeBackup(const std::string& path, const std::string& backup, const InputBytes& old) {
        if (auto kept = replaceNameKeepingMetadata(backup.c_str(), path.c_str(), old); !kept) {
            return Failure{"cannot write the backup " + quotedPath(backup) + ": " + systemTextToUtf8(kept.message()) +
                           "; " + quotedPath(path) + " is unchanged"};
        }
        return {};
    }

    std::string summaryLine(const std::string& output, const std::string& backup, const LightReport& report,
                            std::uint64_t bytesDropped) const {
        const std::string target = isStandardStream(output) ? kStandardOutputName : quotedPath(output);
        std::string line = (v_.dryRun ? "would write " : "wrote ") + target;
        if (!backup.empty()) line += " (old file kept as " + quotedPath(backup) + ")";
        line += ": " + lightSummary(report, v_.lighting.updateOutside);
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

}  // namespace

int runLight(const Invocation& v, std::ostream& out, std::ostream& err) {
    const Expected<RoomList> rooms = v.rooms ? parseRoomList(systemTextToUtf8(*v.rooms)) : RoomList{};
    if (!rooms) return usageFailure(err, Command::Light, "--rooms: " + rooms.message());
    const Expected<std::vector<std::string>> outputs = outputsOf(v, "");
    if (!outputs) return usageFailure(err, Command::Light, outputs.message());
    Messages messages(err, v.quiet);
    // Every backup name is known before any work, so that the run's files can
    // be kept apart; a numbered backup that would pass the highest number
    // refuses the run.
    std::vector<std::string> backups;
    for (const std::string& project : v.projects) {
        Expected<std::string> backup = backupName(project, v.backup, v.backupSuffix);
        if (!backup) return messages.error(backup.message());
        backups.push_back(std::move(*backup));
    }
    if (!v.dryRun) {
        if (auto apart = filesKeptApart(runFiles(v, *outputs, backups)); !apart)
            return usageFailure(err, Command::Light, apart.message());
    }

    ProjectLighting lighting(v, v.rooms ? &*rooms : nullptr, messages);
    LightTotals totals;
    Json json = Json::array();
    int code = kExitSuccess;
    const InterruptsEndTheRun interrupts;
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        code = std::max(code, lighting.run(v.projects[i], (*outputs)[i], backups[i], out, json, totals));
    }
    if (v.json) printJson(out, json);
    printTotal(messages, v, v.projects.size() - totals.written, totals.text(v));
    return code;
}

}  // namespace vesmarel::cli
