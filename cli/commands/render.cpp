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

bool renderProject(const std::string& path, const std::string& roomText, std::string& svg, std::string& error) {
    LoadedProject loaded;
    LoadReport report;
    if (loadInput(path, loaded, report) != 0) {
        error = systemTextToUtf8(report.error);
        return false;
    }
    const Project& project = loaded.project;
    RoomList list;
    std::vector<std::int32_t> chosen;
    if (!parseOneRoom(systemTextToUtf8(roomText), list, error) || !selectRooms(list, project, path, chosen, error)) {
        error = quotedPath(path) + ": --room: " + error;
        return false;
    }
    const std::int32_t index = chosen.front();
    const Room& room = project.rooms[static_cast<std::size_t>(index)];
    if (room.isEmptySlot()) {
        error = quotedPath(path) + ": --room: room " + std::to_string(index) +
                " is an empty slot, there is nothing to draw";
        return false;
    }
    svg = renderRoomSvg(room, index);
    return true;
}

}  // namespace

int runRender(const Invocation& v, std::ostream& out, std::ostream& err) {
    std::vector<std::string> outputs;
    std::string error;
    if (!outputsOf(v, ".svg", outputs, error)) return usageFailure(err, Command::Render, error);
    if (v.projects.size() > 1 && !v.output) {
        return usageFailure(err, Command::Render, "with several projects, -o must name an existing folder");
    }
    Messages messages(err, v.quiet);
    if (!keepsOffTheTerminal(outputs.front(), out, "an SVG picture", "-o room.svg", error))
        return messages.error(error);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        std::string svg;
        const bool ok = takesNoProjectsPlace(outputs[i], v.projects, error) &&
                        renderProject(v.projects[i], v.room, svg, error) && writeText(outputs[i], svg, out, error);
        if (!ok) {
            messages.error(error);
            ++failed;
        } else if (v.projects.size() > 1) {
            messages.summary("wrote " + quotedPath(outputs[i]));
        }
    }
    printTotal(messages, v, failed, "");
    return failed > 0 ? kExitFailure : kExitSuccess;
}

}  // namespace vesmarel::cli
