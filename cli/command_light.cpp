// light: loads, lights and saves each project, and reports what changed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/backups.h"
#include "cli/change_listing.h"
#include "cli/change_report.h"
#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupts.h"
#include "cli/light_progress.h"
#include "cli/light_run.h"
#include "cli/project_io.h"
#include "cli/room_list.h"
#include "cli/text.h"
#include "project/file_io.h"
#include "project/saver.h"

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
    std::string text(bool dryRun) const {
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
    HandedOverAsDecoded(ReportedLighting& lighting, const Project& project, bool everySlotInUse)
        : lighting_(lighting), project_(project), everySlotInUse_(everySlotInUse) {}

    void roomDecoded(std::size_t index) override {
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
    ProjectLighting(const Invocation& v, const RoomList* rooms, Messages& messages)
        : v_(v), rooms_(rooms), messages_(messages) {}

    // Loads, lights and saves one project as one flow, and prints what it
    // did: each room is lit as soon as it is decoded (or, with --rooms, once
    // the whole project is and the rooms are chosen), and the save writes
    // each room as soon as it is lit. Returns the exit code of this project.
    int run(const std::string& path, const std::string& output, std::ostream& out, Json& json, LightTotals& totals) {
        std::string error;
        if (v_.report && !takesNoProjectsPlace(*v_.report, {path, output}, error)) return failed(path, error, json);
        LoadedProject loaded;
        LoadReport load;
        LightingProgress progress;
        ProgressLine line(messages_.terminal(), quotedPath(path), progress);
        ReportedLighting lighting(loaded.project, v_.lightStatics, v_.updateOutside, &progress, &line);
        HandedOverAsDecoded handOver(lighting, loaded.project, rooms_ == nullptr);
        if (loadInput(path, loaded, load, nullptr, &handOver) != 0)
            return failed(path, systemTextToUtf8(load.error), json);
        if (rooms_ != nullptr) {
            std::vector<std::int32_t> rooms;
            if (!selectRooms(*rooms_, loaded.project, rooms, error))
                return failed(path, quotedPath(path) + ": --rooms: " + error, json);
            for (const std::int32_t r : rooms) lighting.add(r);
        }

        std::string backup;
        if (!backupName(path, v_.backup, v_.backupSuffix, backup, error)) return failed(path, error, json);
        if (!v_.dryRun && !save(path, output, backup, loaded, lighting, out, error)) {
            lighting.finish();  // memory that ran out while lighting is reported first
            return failed(path, error, json);
        }
        const LightReport report = lighting.finish();
        line.end();
        if (v_.report && !writeLightingReport(v_, path, loaded.project, report, out, error))
            return failed(path, error, json);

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

    // Saves the project while it is lit, each room as soon as it is: into a
    // new file that takes the target's place once whole. A target that is
    // written into (standard output, a device, a file written in place) is
    // touched only once every room is lit, so that an interruption never
    // waits for the lighting, nor finds part of an image written.
    static bool save(const std::string& path, const std::string& output, const std::string& backup,
                     const LoadedProject& loaded, ReportedLighting& lighting, std::ostream& out, std::string& error) {
        const RoomGate gate = [&lighting](std::size_t room) { return lighting.awaitRoom(room); };
        // The backup waits for every room, so that a run stopped or failed
        // while lighting leaves no backup, nor replaces an older one; a
        // failed run then gives the save up below.
        if (!backup.empty() && awaitEveryRoom(loaded.project, gate) && !writeBackup(path, backup, error)) return false;
        if (saveOutput(output, loaded, out, error, gate)) return true;
        error = systemTextToUtf8(error);
        return false;
    }

    // The old file under its backup name, put in place as a new file with the
    // old file's access; only when the save will not be refused, so that a
    // refused save leaves an older backup alone.
    static bool writeBackup(const std::string& path, const std::string& backup, std::string& error) {
        if (!checkSaveAllowed(path.c_str(), &error)) {
            error = systemTextToUtf8(error);
            return false;
        }
        InputBytes old;
        if (!readFileBytes(path.c_str(), old, error)) {
            error = "cannot read " + quotedPath(path) + " to back it up: " + systemTextToUtf8(error);
            return false;
        }
        if (replaceNameKeepingMetadata(backup.c_str(), path.c_str(), old, error)) return true;
        error = "cannot write the backup " + quotedPath(backup) + ": " + systemTextToUtf8(error) + "; " +
                quotedPath(path) + " is unchanged";
        return false;
    }

    std::string summaryLine(const std::string& output, const std::string& backup, const LightReport& report,
                            std::uint64_t bytesDropped) const {
        const std::string target = isStandardStream(output) ? kStandardOutputName : quotedPath(output);
        std::string line = (v_.dryRun ? "would write " : "wrote ") + target;
        if (!backup.empty()) line += " (old file kept as " + quotedPath(backup) + ")";
        line += ": " + lightSummary(report);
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
    RoomList rooms;
    std::string error;
    if (v.rooms && !parseRoomList(systemTextToUtf8(*v.rooms), rooms, error)) {
        return usageFailure(err, Command::Light, "--rooms: " + error);
    }
    std::vector<std::string> outputs;
    if (!outputsOf(v, "", outputs, error)) return usageFailure(err, Command::Light, error);

    Messages messages(err, v.quiet);
    ProjectLighting lighting(v, v.rooms ? &rooms : nullptr, messages);
    LightTotals totals;
    Json json = Json::array();
    int code = kExitSuccess;
    const InterruptsEndTheRun interrupts;
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        code = std::max(code, lighting.run(v.projects[i], outputs[i], out, json, totals));
    }
    if (v.json) printJson(out, json);
    printTotal(messages, v, v.projects.size() - totals.written, totals.text(v.dryRun));
    return code;
}

}  // namespace vesmarel::cli
