// list: the rooms of each project, as a table or JSON.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/arguments/arguments.h"
#include "cli/arguments/exit_codes.h"
#include "cli/commands/command_output.h"
#include "cli/commands/commands.h"
#include "cli/output/room_summary.h"
#include "cli/pipeline/project_io.h"
#include "cli/text/text.h"

namespace vesmarel::cli {

namespace {

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// A table column: its heading, and whether its cells are padded on the left so that numbers line
// up on their last digit.
struct Column {
    std::string heading;
    bool rightAligned;
};

void printTable(std::ostream& out, const std::vector<Column>& columns,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    // Widths start at each heading's display width and grow to the widest cell below it. A row
    // must have no more cells than there are columns, because widths is indexed by cell position.
    for (const Column& c : columns) widths.push_back(columnWidth(c.heading));
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], columnWidth(row[i]));
    }
    const auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // widths[i] is at least this cell's width, so the subtraction cannot go below zero.
            // For example, the "room" column has width 4, so the cell "7" gets 3 spaces and,
            // right-aligned, prints as "   7".
            const std::string padding(widths[i] - columnWidth(cells[i]), ' ');
            if (i > 0) line += "  ";
            line += columns[i].rightAligned ? padding + cells[i] : cells[i] + padding;
        }
        // Trailing padding from a left-aligned last column is dropped. If a line were all spaces,
        // npos + 1 wraps to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    std::vector<std::string> headings;
    for (const Column& c : columns) headings.push_back(c.heading);
    printRow(headings);
    for (const auto& row : rows) printRow(row);
}

void printRoomTable(std::ostream& out, const std::vector<RoomSummary>& rooms) {
    const std::vector<Column> columns = {{"room", true},    {"name", false},  {"in use", false}, {"outside", false},
                                         {"statics", true}, {"radial", true}, {"cone", true},    {"uniform", true}};
    std::vector<std::vector<std::string>> rows;
    for (const RoomSummary& r : rooms) {
        // An empty slot shows "<empty>" in place of its name, and its name is not printed.
        rows.push_back({std::to_string(r.index), r.inUse ? printableText(r.name) : "<empty>", yesNo(r.inUse),
                        yesNo(r.outside), digitGroups(r.statics), digitGroups(r.radialLights),
                        digitGroups(r.coneLights), digitGroups(r.uniformLights)});
    }
    printTable(out, columns, rows);
}

Json roomListJson(const std::vector<RoomSummary>& rooms) {
    Json list = Json::array();
    for (const RoomSummary& r : rooms) {
        Json room;
        room["index"] = r.index;
        // An empty slot's name is JSON null. A name in use is converted from Windows-1252 so that
        // the JSON holds UTF-8.
        room["name"] = r.inUse ? Json(windows1252ToUtf8(r.name)) : Json(nullptr);
        room["inUse"] = r.inUse;
        room["outside"] = r.outside;
        room["statics"] = r.statics;
        room["lights"] = {{"radial", r.radialLights}, {"cone", r.coneLights}, {"uniform", r.uniformLights}};
        list.push_back(std::move(room));
    }
    return list;
}

}  // namespace

// Each project is loaded on its own. A load failure is reported, counted and, with --json, kept as
// an error entry; the loop then moves on to the next project. The exit code is whatever the last
// error returned.
int runList(const Invocation& v, std::ostream& out, std::ostream& err) {
    Messages messages(err, v.quiet);
    int code = kExitSuccess;
    std::size_t failed = 0;
    Json all = Json::array();
    for (std::size_t i = 0; i < v.projects.size(); ++i) {
        const std::string& path = v.projects[i];
        const Expected<LoadedProject> loaded = loadInput(path);
        if (!loaded) {
            const std::string error = systemTextToUtf8(loaded.message());
            code = messages.error(error);
            ++failed;
            if (v.json) all.push_back(errorJson(path, error));
            continue;
        }
        const std::vector<RoomSummary> rooms = summarizeRooms(loaded->project);
        if (v.json) {
            all.push_back({{"project", systemTextToUtf8(path)}, {"error", nullptr}, {"rooms", roomListJson(rooms)}});
        } else {
            printHeading(out, v, i);
            printRoomTable(out, rooms);
        }
    }
    // One project gives its array of rooms alone.
    if (v.json && v.projects.size() == 1 && code == kExitSuccess) printJson(out, all[0]["rooms"]);
    // With several projects the whole array is printed, failed projects included. A single project
    // that failed to load prints no JSON, only its error message.
    if (v.json && v.projects.size() > 1) printJson(out, all);
    // The closing total counts the projects that failed to load.
    printTotal(messages, v, failed, "");
    return code;
}

}  // namespace vesmarel::cli
