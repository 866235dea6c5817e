// report: an HTML page of each room before and after lighting, or of two
// projects compared; and light --report, the same page for a real run.
#include <string>
#include <vector>

#include "cli/arguments/arguments.h"
#include "cli/arguments/exit_codes.h"
#include "cli/arguments/room_list.h"
#include "cli/commands/command_output.h"
#include "cli/commands/commands.h"
#include "cli/commands/report.h"
#include "cli/output/change_report.h"
#include "cli/output/report_html.h"
#include "cli/pipeline/project_io.h"
#include "cli/text/text.h"
#include "project/format/loader.h"

namespace vesmarel::cli {

namespace {

const char* onOff(bool on) { return on ? "on" : "off"; }

// The options of the run, as the dialog names them.
std::string optionsFact(const Invocation& v) {
    // For example, statics on, outside off and no --rooms give "\"Light Statics\" on, \"Update
    // Outside Rooms\" off; rooms: every slot in use".
    return std::string("\"Light Statics\" ") + onOff(v.lighting.lightStatics) + ", \"Update Outside Rooms\" " +
           onOff(v.lighting.updateOutside) + "; rooms: " + (v.rooms ? systemTextToUtf8(*v.rooms) : "every slot in use");
}

std::string lightingHtml(const Invocation& v, const std::string& path, const std::string& whatWasWritten,
                         const Project& lit, const LightReport& report) {
    // The same page is built for report and for light --report. Its facts are the options, the
    // lighting summary and what was written, in that order.
    LitSides sides(lit);
    return reportHtml(
        lightingReport("Lighting of " + quotedPath(path),
                       {optionsFact(v), lightSummary(report, v.lighting.updateOutside), whatWasWritten}, report),
        sides);
}

// Lights a copy of the project in memory, the rooms of `list` or every slot
// in use; `summary` says what changed.
bool lightingPage(const Invocation& v, const RoomList* list, Messages& messages, std::string& html,
                  std::string& summary) {
    // Lighting reads only the first project.
    const std::string& path = v.projects[0];
    Expected<LoadedProject> loaded = cli::load(path, messages);
    if (!loaded) return false;
    // Every slot in use is the default; a --rooms list replaces it after being checked against
    // this project.
    std::vector<std::int32_t> rooms = defaultRoomSelection(loaded->project);
    if (list != nullptr) {
        Expected<std::vector<std::int32_t>> selected = selectRooms(*list, loaded->project, path);
        if (!selected) {
            messages.error(quotedPath(path) + ": --rooms: " + selected.message());
            return false;
        }
        rooms = std::move(*selected);
    }
    // The loaded copy is lit in memory and never saved.
    const LightReport report = lightAndReport(loaded->project, rooms, v.lighting);
    html = lightingHtml(v, path, "lit in memory; the project file is unchanged", loaded->project, report);
    summary = lightSummary(report, v.lighting.updateOutside);
    return true;
}

bool comparisonPage(const Invocation& v, Messages& messages, std::string& html, std::string& summary) {
    const Expected<LoadedProject> before = cli::load(v.projects[0], messages);
    if (!before) return false;
    // If the first project fails to load, the second is not loaded at all.
    const Expected<LoadedProject> after = cli::load(v.projects[1], messages);
    if (!after) return false;
    const Report report =
        comparisonReport(quotedPath(v.projects[0]) + " against " + quotedPath(v.projects[1]), *before, *after);
    ComparedSides sides(before->project, after->project);
    html = reportHtml(report, sides);
    std::size_t rooms = 0, statics = 0;
    for (const ReportRoom& room : report.rooms) {
        // changedAnything counts as 0 or 1 for each room. For example, rooms with 3, 0 and 2
        // changed statics, where the second changed nothing, give rooms = 2 and statics = 5.
        rooms += room.changedAnything();
        statics += room.changes.changed.size();
    }
    summary = countOf(rooms, "room differs", "rooms differ") + ", " + countOf(statics, "static", "statics") +
              " changed colour";
    return true;
}

}  // namespace

int runReport(const Invocation& v, std::ostream& out, std::ostream& err) {
    // --rooms is parsed before any project is loaded, so a malformed list is a usage error.
    // Without --rooms, the empty RoomList is never used, because nullptr is passed below.
    const Expected<RoomList> rooms = v.rooms ? parseRoomList(systemTextToUtf8(*v.rooms)) : RoomList{};
    if (!rooms) return usageFailure(err, Command::Report, "--rooms: " + rooms.message());
    Messages messages(err, v.quiet);
    // Without -o the page goes to standard output.
    const std::string output = v.output.value_or("-");
    if (auto free = takesNoProjectsPlace(output, v.projects); !free) return messages.error(free.message());
    if (auto offTerminal = keepsOffTheTerminal(output, out, "an HTML page", "-o report.html"); !offTerminal)
        return messages.error(offTerminal.message());
    std::string html, summary;
    // Two projects are compared and --rooms plays no part; any other count lights the first
    // project.
    const bool made = v.projects.size() == 2 ? comparisonPage(v, messages, html, summary)
                                             : lightingPage(v, v.rooms ? &*rooms : nullptr, messages, html, summary);
    // Load and selection failures have already been reported through messages.
    if (!made) return kExitFailure;
    if (auto written = writeText(output, html, out); !written) return messages.error(written.message());
    // The summary is printed only when writing to a file, so it never mixes with a page on a
    // standard stream.
    if (!isStandardStream(output)) messages.summary("wrote " + quotedPath(output) + ": " + summary);
    return kExitSuccess;
}

Expected<void> writeLightingReport(const Invocation& v, const std::string& path, const Project& lit,
                                   const LightReport& report, std::ostream& out) {
    // v.report is dereferenced unchecked, so it must hold a path whenever this is called.
    const std::string written = v.dryRun ? "a dry run: nothing was written" : "the lit project was written";
    return writeText(*v.report, lightingHtml(v, path, written, lit, report), out);
}

}  // namespace vesmarel::cli
