// What the page's Web Worker calls: one project held in memory, opened from
// the bytes the page read, lit room by room with the same core as
// vesmarel-cli light, drawn with the report's pictures and saved as bytes.
// Texts go out as UTF-8 (JSON, SVG, HTML), valid until the next call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/output/change_report.h"
#include "cli/output/report_html.h"
#include "cli/output/room_summary.h"
#include "cli/output/room_svg.h"
#include "cli/pipeline/light_run.h"
#include "cli/text/text.h"
#include "lighting/light_rooms.h"
#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"
#include "project/files/file_io.h"
#include "project/format/loader.h"
#include "project/format/saver.h"

namespace vesmarel::web {
namespace {

using cli::LightReport;
using cli::RoomChanges;
using Json = nlohmann::json;

// One lighting run: the options, the run's own outside light (as each run of
// light has), and what changed so far.
struct LightingRun {
    LightingOptions options{true, false};
    OutsideLight outside;
    LightReport report;
};

struct Page {
    LoadedProject loaded;
    std::string fileName;  // as the browser gave it, UTF-8
    std::optional<LightingRun> run;
    std::vector<std::uint8_t> image;  // the last saved image
    std::string text;                 // the last text handed out
};

Page& page() {
    static Page p;
    return p;
}

const char* handOut(std::string text) {
    page().text = std::move(text);
    return page().text.c_str();
}

Json roomsJson(const Project& project) {
    Json rooms = Json::array();
    for (const cli::RoomSummary& s : cli::summarizeRooms(project)) {
        rooms.push_back({{"index", s.index},
                         {"inUse", s.inUse},
                         {"name", cli::printableText(s.name)},
                         {"outside", s.outside},
                         {"statics", s.statics},
                         {"lights", s.radialLights + s.coneLights + s.uniformLights}});
    }
    return rooms;
}

std::vector<cli::StaticColourChange> changedColours(const Room& room, const std::vector<std::uint16_t>& before) {
    std::vector<cli::StaticColourChange> changed;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (room.statics[i].colour != before[i])
            changed.push_back({static_cast<std::uint32_t>(i), before[i], room.statics[i].colour});
    }
    return changed;
}

const char* onOff(bool on) { return on ? "on" : "off"; }

const RoomChanges* changesOf(std::int32_t index) {
    if (!page().run) return nullptr;
    for (const RoomChanges& r : page().run->report.rooms) {
        if (r.index == index) return &r;
    }
    return nullptr;
}

}  // namespace
}  // namespace vesmarel::web

using namespace vesmarel;
using namespace vesmarel::web;

extern "C" {

// Opens `size` bytes read from the file `name`. Returns {"rooms": [...]},
// or {"error": MESSAGE} with the command line's message, the project opened
// before kept as it was.
EMSCRIPTEN_KEEPALIVE const char* vm_open(const std::uint8_t* bytes, std::size_t size, const char* name) {
    Expected<LoadedProject> loaded = loadProjectBytes(std::span(bytes, size), quotedName(name));
    if (!loaded) return handOut(Json{{"error", loaded.message()}}.dump());
    Page& p = page();
    p.loaded = std::move(*loaded);
    p.fileName = name;
    p.run.reset();
    return handOut(Json{{"rooms", roomsJson(p.loaded.project)}}.dump());
}

// Starts a lighting run with the two options of the dialog.
EMSCRIPTEN_KEEPALIVE void vm_light_begin(int lightStatics, int updateOutside) {
    page().run.emplace().options = {lightStatics != 0, updateOutside != 0};
}

// Lights room `index`, the next of the run in ascending order. lightRooms
// over the rooms one at a time with one outside light lights them as over
// all of them at once, so the page can show the progress between rooms.
// Returns the number of statics lit.
EMSCRIPTEN_KEEPALIVE double vm_light_room(std::int32_t index) {
    Page& p = page();
    LightingRun& run = *p.run;
    Room& room = p.loaded.project.rooms.at(static_cast<std::size_t>(index));

    std::vector<std::uint16_t> before;
    if (run.options.lightStatics) {
        for (std::size_t i = 0; i < litStaticCount(room); ++i) before.push_back(room.statics[i].colour);
    }
    std::optional<cli::ReceivedLight> shared;
    if (const RoomObject* light = run.options.updateOutside ? sharedOutsideLight(room) : nullptr) {
        shared.emplace();
        shared->object = static_cast<std::size_t>(light - room.objects.data());
        shared->ambientBefore = room.ambient;
        shared->lightBefore = light->light;
    }

    std::vector<OutsideLightOutcome> outcomes;
    lightRooms(p.loaded.project, run.outside, {index}, run.options, 1, nullptr, &outcomes);

    RoomChanges changes;
    changes.index = index;
    changes.name = room.nameText();
    changes.skipped = room.isEmptySlot();
    changes.staticsLit = before.size();
    changes.changed = changedColours(room, before);
    if (outcomes.at(0) == OutsideLightOutcome::Captured) {
        run.report.outsideSource = index;
        changes.outsideSource = true;
    } else if (outcomes.at(0) == OutsideLightOutcome::Received && shared) {
        shared->source = run.report.outsideSource.value_or(index);
        shared->ambientAfter = room.ambient;
        shared->lightAfter = room.objects[shared->object].light;
        changes.received = std::move(shared);
    }
    run.report.rooms.push_back(std::move(changes));
    return static_cast<double>(before.size());
}

// Ends the run: {"summary": "3 rooms lit, ...", "rooms": [...]} with the
// rooms as they are now.
EMSCRIPTEN_KEEPALIVE const char* vm_light_end() {
    const Page& p = page();
    return handOut(Json{{"summary", cli::lightSummary(p.run->report, p.run->options.updateOutside)},
                        {"rooms", roomsJson(p.loaded.project)}}
                       .dump());
}

// The project as a file image: its start, and vm_image_size() bytes.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vm_image() {
    Page& p = page();
    p.image = encodeProject(p.loaded);
    return p.image.data();
}

EMSCRIPTEN_KEEPALIVE double vm_image_size() { return static_cast<double>(page().image.size()); }

// The style sheet that the pictures share.
EMSCRIPTEN_KEEPALIVE const char* vm_picture_style() { return cli::pictureStyle(); }

// Room `index` as an SVG element: as it is now (side 0), or, once the run
// lit it, before (side 1) and after (side 2) at one scale, what changed
// outlined with its old and new colour.
EMSCRIPTEN_KEEPALIVE const char* vm_room_svg(std::int32_t index, int side) {
    const Project& project = page().loaded.project;
    cli::PictureOptions options;
    options.standalone = false;
    options.planPixels = 520;
    const RoomChanges* changes = side == 0 ? nullptr : changesOf(index);
    if (changes == nullptr) {
        options.idPrefix = "now" + std::to_string(index) + "-";
        return handOut(cli::renderRoomSvg(project.rooms.at(static_cast<std::size_t>(index)), index, options));
    }
    cli::LitSides sides(project);
    const auto [before, after] = sides.sides({*changes, false, 0});
    options.changes = &changes->changed;
    options.idPrefix = (side == 1 ? "before" : "after") + std::to_string(index) + "-";
    options.heading = side == 1 ? "Before" : "After";
    options.sameScaleAs = side == 1 ? after : before;
    return handOut(cli::renderRoomSvg(side == 1 ? *before : *after, index, options));
}

// The report of the last run, as light --report writes it.
EMSCRIPTEN_KEEPALIVE const char* vm_report_html() {
    const Page& p = page();
    const LightingRun& run = *p.run;
    const std::string options = std::string("\"Light Statics\" ") + onOff(run.options.lightStatics) +
                                ", \"Update Outside Rooms\" " + onOff(run.options.updateOutside);
    cli::LitSides sides(p.loaded.project);
    return handOut(
        cli::reportHtml(cli::lightingReport("Lighting of " + quotedName(p.fileName),
                                            {options, cli::lightSummary(run.report, run.options.updateOutside),
                                             "lit in the browser; saved as a download"},
                                            run.report),
                        sides));
}

}  // extern "C"
