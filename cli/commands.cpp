#include "cli/commands.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "cli/light_run.h"
#include "cli/room_list.h"
#include "cli/room_summary.h"
#include "cli/room_svg.h"
#include "cli/text.h"
#include "project/file_io.h"
#include "project/loader.h"
#include "project/saver.h"

namespace vesmarel::cli {

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Loads `path`, or reports the loader's error and returns false.
bool load(const std::string& path, Project& project, LoadReport& report, std::ostream& err) {
    if (loadProject(path.c_str(), project, &report) == 0) return true;
    fail(err, kExitFailure, report.error);
    return false;
}

// ---- list

const char* yesNo(bool value) { return value ? "yes" : "no"; }

struct Column {
    std::string heading;
    bool rightAligned;
};

void printTable(std::ostream& out, const std::vector<Column>& columns,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const Column& c : columns) widths.push_back(columnWidth(c.heading));
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], columnWidth(row[i]));
    }
    const auto printRow = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string padding(widths[i] - columnWidth(cells[i]), ' ');
            if (i > 0) line += "  ";
            line += columns[i].rightAligned ? padding + cells[i] : cells[i] + padding;
        }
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
        rows.push_back({std::to_string(r.index), r.inUse ? printableText(r.name) : "<empty>", yesNo(r.inUse),
                        yesNo(r.outside), std::to_string(r.statics), std::to_string(r.radialLights),
                        std::to_string(r.coneLights), std::to_string(r.uniformLights)});
    }
    printTable(out, columns, rows);
}

void printRoomJson(std::ostream& out, const std::vector<RoomSummary>& rooms) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RoomSummary& r : rooms) {
        nlohmann::ordered_json room;
        room["index"] = r.index;
        room["name"] = r.inUse ? nlohmann::ordered_json(windows1252ToUtf8(r.name)) : nlohmann::ordered_json(nullptr);
        room["inUse"] = r.inUse;
        room["outside"] = r.outside;
        room["statics"] = r.statics;
        room["lights"] = {{"radial", r.radialLights}, {"cone", r.coneLights}, {"uniform", r.uniformLights}};
        list.push_back(std::move(room));
    }
    out << list.dump(2) << '\n';
}

// ---- check

struct ProjectCounts {
    std::uint64_t slots = 0, inUse = 0, outside = 0, statics = 0, radial = 0, cone = 0, uniform = 0;
};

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

std::string describeCounts(const ProjectCounts& c) {
    return countOf(c.slots, "room slot", "room slots") + " (" + std::to_string(c.inUse) + " in use, " +
           std::to_string(c.slots - c.inUse) + " empty), " + countOf(c.outside, "outside room", "outside rooms") +
           ", " + countOf(c.statics, "static", "statics") + ", " +
           countOf(c.radial + c.cone + c.uniform, "light", "lights") + " (" + std::to_string(c.radial) + " radial, " +
           std::to_string(c.cone) + " cone, " + std::to_string(c.uniform) + " uniform)";
}

// Where a re-saved image first differs from the file, or nullopt if it
// does not.
std::optional<std::size_t> firstDifference(std::span<const std::uint8_t> file, std::span<const std::uint8_t> saved) {
    const auto [f, s] = std::mismatch(file.begin(), file.end(), saved.begin(), saved.end());
    if (f == file.end() && s == saved.end()) return std::nullopt;
    return static_cast<std::size_t>(f - file.begin());
}

// ---- render

bool writeOutput(const std::string& path, const std::string& text, std::ostream& err) {
    std::string reason;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (replaceFileAtomically(path.c_str(), std::span(bytes, text.size()), reason)) return true;
    fail(err, kExitFailure, "cannot write " + quoted(path) + ": " + reason);
    return false;
}

}  // namespace

int fail(std::ostream& err, int exitCode, const std::string& message) {
    err << kProgramName << ": " << systemTextToUtf8(message) << '\n';
    return exitCode;
}

int runList(const ListOptions& options, std::ostream& out, std::ostream& err) {
    Project project;
    LoadReport report;
    if (!load(options.project, project, report, err)) return kExitFailure;
    const std::vector<RoomSummary> rooms = summarizeRooms(project);
    if (options.json) {
        printRoomJson(out, rooms);
    } else {
        printRoomTable(out, rooms);
    }
    return kExitSuccess;
}

int runLight(const LightOptions& options, std::ostream& err) {
    std::vector<RoomRange> ranges;
    std::string error;
    if (options.rooms && !parseRoomList(*options.rooms, ranges, error))
        return fail(err, kExitUsage, "--rooms: " + error);

    Project project;
    LoadReport report;
    if (!load(options.project, project, report, err)) return kExitFailure;
    std::vector<std::int32_t> rooms = defaultRoomSelection(project);
    if (options.rooms && !selectRooms(ranges, project.roomCount, rooms, error)) {
        return fail(err, kExitUsage, "--rooms: " + error);
    }

    const LightTally tally = lightRooms(project, rooms, options.lightStatics, options.updateOutside);
    if (saveProject(options.output.c_str(), project, &error) != 0) return fail(err, kExitFailure, error);

    std::string summary = "wrote " + quoted(options.output) + ": " + countOf(tally.roomsLit, "room", "rooms") +
                          " lit, " + countOf(tally.staticsRecoloured, "static", "statics") + " recoloured, " +
                          countOf(tally.staticsChanged, "static", "statics") + " changed colour, " +
                          countOf(tally.outsideRoomsUpdated, "outside room", "outside rooms") + " updated";
    if (tally.outsideRoomsUpdated > 0) summary += " from room " + std::to_string(*tally.outsideSource);
    if (report.bytesAfterTrailer > 0) {
        summary += "; the " + countOf(report.bytesAfterTrailer, "byte", "bytes") + " after the trailer were dropped";
    }
    err << kProgramName << ": " << systemTextToUtf8(summary) << '\n';
    return kExitSuccess;
}

int runCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
    Project project;
    LoadReport report;
    if (!load(options.project, project, report, err)) return kExitFailure;
    std::vector<std::uint8_t> file;
    std::string reason;
    if (!readFileBytes(options.project.c_str(), file, reason)) {
        return fail(err, kExitFailure, "cannot open " + quoted(options.project) + ": " + reason);
    }
    const std::vector<std::uint8_t> saved = encodeProject(project, *bulkTable, *trailer);
    const std::optional<std::size_t> difference = firstDifference(file, saved);
    const std::string counts = describeCounts(countProject(project));
    const std::string name = systemTextToUtf8(quoted(options.project));

    if (report.bytesAfterTrailer > 0) {
        const std::string trailing = countOf(report.bytesAfterTrailer, "byte follows", "bytes follow") + " the trailer";
        out << name << " loads but is not well-formed: " << trailing << "\n"
            << counts << "\n"
            << "a re-save is not byte-identical: it ends at the trailer, " << report.bytesAfterTrailer
            << (report.bytesAfterTrailer == 1 ? " byte" : " bytes") << " shorter\n";
        return fail(err, kExitFailure, quoted(options.project) + " is not well-formed: " + trailing);
    }
    if (difference) {
        out << name << " loads, but a re-save differs from it at byte " << *difference << "\n" << counts << "\n";
        return fail(err, kExitFailure,
                    "a re-save of " + quoted(options.project) + " differs at byte " + std::to_string(*difference));
    }
    out << name << " is well-formed: " << countOf(file.size(), "byte", "bytes") << "\n"
        << counts << "\n"
        << "a re-save is byte-identical\n";
    return kExitSuccess;
}

int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    Project project;
    LoadReport report;
    if (!load(options.project, project, report, err)) return kExitFailure;
    if (options.room < 0 || options.room >= project.roomCount) {
        return fail(err, kExitUsage, "--room: " + noSuchRoom(std::to_string(options.room), project.roomCount));
    }
    const auto index = static_cast<std::int32_t>(options.room);
    const Room& room = project.rooms[static_cast<std::size_t>(index)];
    if (room.isEmptySlot()) {
        return fail(err, kExitUsage,
                    "--room: room " + std::to_string(index) + " is an empty slot, there is nothing to draw");
    }
    const std::string svg = renderRoomSvg(room, index);
    if (!options.output) {
        out << svg;
        return kExitSuccess;
    }
    return writeOutput(*options.output, svg, err) ? kExitSuccess : kExitFailure;
}

}  // namespace vesmarel::cli
