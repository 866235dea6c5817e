/*
 * Builds light's one-line summary and the JSON form of a LightReport, with nlohmann's ordered_json
 * keeping the keys in the order written. lightSummary counts the rooms, the skipped slots and the
 * statics lit and changed, and, only when outside light was updated, the outside rooms that
 * received it. lightChangesJson gives one object per room, with each changed static and the
 * received light as old/new pairs.
 */
#include "cli/output/change_report.h"

#include <cmath>
#include <vector>

#include "cli/text/text.h"

namespace vesmarel::cli {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinities: such a value is null.
Json floatJson(RawFloat f) {
    const double v = f.value();
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

Json oldNew(Json before, Json after) { return {{"old", std::move(before)}, {"new", std::move(after)}}; }

Json receivedJson(const ReceivedLight& l) {
    // The ambient and colour arrays become JSON arrays of their byte values; pitch and yaw go
    // through floatJson, so a NaN angle becomes null.
    return {{"from", l.source},
            {"object", l.object},
            {"ambient", oldNew(l.ambientBefore, l.ambientAfter)},
            {"colour", oldNew(l.lightBefore.colour, l.lightAfter.colour)},
            {"intensity", oldNew(l.lightBefore.intensity, l.lightAfter.intensity)},
            {"pitch", oldNew(floatJson(l.lightBefore.pitch), floatJson(l.lightAfter.pitch))},
            {"yaw", oldNew(floatJson(l.lightBefore.yaw), floatJson(l.lightAfter.yaw))}};
}

}  // namespace

std::string lightSummary(const LightReport& report, bool updateOutside) {
    std::string text = countOf(report.roomsLit(), "room", "rooms") + " lit, ";
    if (report.roomsSkipped() > 0) text += countOf(report.roomsSkipped(), "empty slot", "empty slots") + " skipped, ";
    text += countOf(report.staticsLit(), "static", "statics") + " lit, " + digitGroups(report.staticsChanged()) +
            " changed colour";
    // Without updateOutside the received-light count is left out entirely, even when it is zero.
    if (!updateOutside) return text;
    text += ", " + countOf(report.outsideRoomsReceived(), "outside room", "outside rooms") + " received light";
    // The source room is named only when at least one outside room received light; with none, the
    // text ends at "received light".
    if (report.outsideRoomsReceived() > 0) text += " from room " + std::to_string(*report.outsideSource);
    return text;
}

Json lightChangesJson(const LightReport& report) {
    Json rooms = Json::array();
    for (const RoomChanges& r : report.rooms) {
        Json changed = Json::array();
        for (const StaticColourChange& c : r.changed)
            changed.push_back({{"static", c.index}, {"old", c.before}, {"new", c.after}});
        rooms.push_back({{"index", r.index},
                         {"name", r.skipped ? Json(nullptr) : Json(windows1252ToUtf8(r.name))},
                         {"skipped", r.skipped},
                         {"staticsLit", r.staticsLit},
                         {"changed", std::move(changed)},
                         {"outsideSource", r.outsideSource},
                         {"received", r.received ? receivedJson(*r.received) : Json(nullptr)}});
    }
    return rooms;
}

}  // namespace vesmarel::cli
