// render: one room of each project as an SVG picture.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/arguments/arguments.h"
#include "cli/arguments/exit_codes.h"
#include "cli/arguments/room_list.h"
#include "cli/commands/command_output.h"
#include "cli/commands/commands.h"
#include "cli/output/room_svg.h"
#include "cli/pipeline/project_io.h"
#include "cli/text/text.h"

namespace vesmarel::cli {

namespace {

// The room that --room names in the project.
Expected<std::int32_t> chosenRoom(const std::string& roomText, const Project& project, const std::string& path) {
    // The --room text is parsed as a single room and then checked against this project, so the
    // same --room can hold for one project and fail for another.
    const Expected<RoomList> list = parseOneRoom(systemTextToUtf8(roomText));
    if (!list) return list.failure();
    const Expected<std::vector<std::int32_t>> chosen = selectRooms(*list, project, path);
    if (!chosen) return chosen.failure();
    return chosen->front();
}

Expected<std::string> renderProject(const std::string& path, const std::string& roomText) {
    const Expected<LoadedProject> loaded = loadInput(path);
    if (!loaded) return Failure{systemTextToUtf8(loaded.message())};
    const Project& project = loaded->project;
    const Expected<std::int32_t> index = chosenRoom(roomText, project, path);
    // The message names both the project and the option, since each project is checked separately.
    if (!index) return Failure{quotedPath(path) + ": --room: " + index.message()};
    const Room& room = project.rooms[static_cast<std::size_t>(*index)];
    // An empty slot is refused rather than drawn as an empty picture.
    if (room.isEmptySlot()) {
        return Failure{quotedPath(path) + ": --room: room " + std::to_string(*index) +
                       " is an empty slot, there is nothing to draw"};
    }
    return renderRoomSvg(room, *index);
}

// Renders one project to its output.
Expected<void> renderTo(const std::string& path, const std::string& output, const Invocation& v, std::ostream& out) {
    // The output must not be one of the projects being read; this is checked before anything is
    // loaded.
    if (auto free = takesNoProjectsPlace(output, v.projects); !free) return free;
    const Expected<std::string> svg = renderProject(path, v.room);
    if (!svg) return svg.failure();
    return writeText(output, *svg, out);
}

}  // namespace

int runRender(const Invocation& v, std::ostream& out, std::ostream& err) {
    // The outputs are indexed by project position below, one output path per project.
    const Expected<std::vector<std::string>> outputs = outputsOf(v, ".svg");
    if (!outputs) return usageFailure(err, Command::Render, outputs.message());
    if (v.projects.size() > 1 && !v.output) {
        return usageFailure(err, Command::Render, "with several projects, -o must name an existing folder");
    }
    Messages messages(err, v.quiet);
    // Only the first output is checked, because a terminal can only be the output when there is a
    // single project.
    if (auto offTerminal = keepsOffTheTerminal(outputs->front(), out, "an SVG picture", "-o room.svg"); !offTerminal)
        return messages.error(offTerminal.message());
    std::size_t failed = 0;
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        // Each project fails on its own: the error is reported and counted, and the remaining
        // projects are still rendered.
        if (auto rendered = renderTo(v.projects[i], (*outputs)[i], v, out); !rendered) {
            messages.error(rendered.message());
            ++failed;
        } else if (v.projects.size() > 1) {
            messages.summary("wrote " + quotedPath((*outputs)[i]));
        }
    }
    printTotal(messages, v, failed, "");
    // Any failed project makes the whole run fail.
    return failed > 0 ? kExitFailure : kExitSuccess;
}

}  // namespace vesmarel::cli
