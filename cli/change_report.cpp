/*
 * Presents a LightReport, the outcome of a light run, in three forms: a one-line summary, an
 * indented text listing per room, and a JSON array per room. Each room shows how many statics were
 * lit, each static whose colour changed, and the outside light it gave or received. Byte tuples
 * print as "(a, b, c)", floats go through floatText in text and become null in JSON when not
 * finite, and names go through printableText in text and are converted from Windows-1252 to UTF-8
 * in JSON.
 */
#include "cli/change_report.h"

#include <cmath>
#include <vector>

#include "cli/text.h"

namespace vesmarel::cli {

namespace {

using Json = nlohmann::ordered_json;

// Each byte as a decimal number: {10, 10, 10, 0} gives "(10, 10, 10, 0)".
std::string bytesText(std::span<const std::uint8_t> bytes) {
    std::string text = "(";
    for (std::size_t i = 0; i < bytes.size(); ++i) text += (i ? ", " : "") + std::to_string(bytes[i]);
    return text + ")";
}

std::string roomHeading(const RoomChanges& r) {
    // An empty slot has no name to show, so its heading is the index alone.
    return "room " + std::to_string(r.index) + (r.skipped ? "" : " " + printableText(r.name));
}

// "  ambient: (10, 10, 10, 0) -> (70, 80, 90, 0)" for each field that the
// propagation changed.
void printReceivedLight(std::ostream& out, const ReceivedLight& l) {
    const auto line = [&out](const std::string& field, const std::string& before, const std::string& after) {
        // Compares the rendered text, so a float counts as changed only when floatText prints it
        // differently.
        if (before != after) out << "    " << field << ": " << before << " -> " << after << '\n';
    };
    const std::string light = "light " + std::to_string(l.object) + " ";
    line("ambient", bytesText(l.ambientBefore), bytesText(l.ambientAfter));
    line(light + "colour", bytesText(l.lightBefore.colour), bytesText(l.lightAfter.colour));
    line(light + "intensity", std::to_string(l.lightBefore.intensity), std::to_string(l.lightAfter.intensity));
    line(light + "pitch", floatText(l.lightBefore.pitch.value()), floatText(l.lightAfter.pitch.value()));
    line(light + "yaw", floatText(l.lightBefore.yaw.value()), floatText(l.lightAfter.yaw.value()));
}

// One write per room: a room may list tens of thousands of statics.
void printStaticChanges(std::ostream& out, const std::vector<StaticChange>& changes) {
    std::string lines;
    for (const StaticChange& c : changes) {
        lines += "    static " + std::to_string(c.index) + ": ";
        lines += staticColourText(c.before);
        lines += " -> ";
        lines += staticColourText(c.after);
        lines += '\n';
    }
    out << lines;
}

// JSON has no NaN or infinities: such a value is null.
Json floatJson(RawFloat f) {
    const double v = f.value();
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

Json oldNew(Json before, Json after) { return {{"old", std::move(before)}, {"new", std::move(after)}}; }

Json receivedJson(const ReceivedLight& l) {
    return {{"from", l.source},
            {"object", l.object},
            {"ambient", oldNew(l.ambientBefore, l.ambientAfter)},
            {"colour", oldNew(l.lightBefore.colour, l.lightAfter.colour)},
            {"intensity", oldNew(l.lightBefore.intensity, l.lightAfter.intensity)},
            {"pitch", oldNew(floatJson(l.lightBefore.pitch), floatJson(l.lightAfter.pitch))},
            {"yaw", oldNew(floatJson(l.lightBefore.yaw), floatJson(l.lightAfter.yaw))}};
}

}  // namespace

std::string lightSummary(const LightReport& report) {
    std::string text = countOf(report.roomsLit(), "room", "rooms") + " lit, ";
    if (report.roomsSkipped() > 0) text += countOf(report.roomsSkipped(), "empty slot", "empty slots") + " skipped, ";
    // The changed count uses a bare number because "changed colour" needs no plural noun.
    text += countOf(report.staticsLit(), "static", "statics") + " lit, " + std::to_string(report.staticsChanged()) +
            " changed colour, " + countOf(report.outsideRoomsReceived(), "outside room", "outside rooms") +
            " received light";
    // Only read when some outside room received light, which is when an outside source is expected
    // to be present.
    if (report.outsideRoomsReceived() > 0) text += " from room " + std::to_string(*report.outsideSource);
    return text;
}

void printLightChanges(std::ostream& out, const LightReport& report) {
    for (const RoomChanges& r : report.rooms) {
        out << "  " << roomHeading(r) << ": ";
        if (r.skipped) {
            out << "empty slot, skipped\n";
            continue;
        }
        out << countOf(r.staticsLit, "static", "statics") << " lit, " << r.changed.size() << " changed colour";
        // A room may both give and receive outside light, so the two clauses are independent.
        if (r.outsideSource) out << "; gave its outside light to the later outside rooms";
        if (r.received) out << "; received the outside light of room " << r.received->source;
        out << '\n';
        printStaticChanges(out, r.changed);
        if (r.received) printReceivedLight(out, *r.received);
    }
}

Json lightChangesJson(const LightReport& report) {
    Json rooms = Json::array();
    for (const RoomChanges& r : report.rooms) {
        Json changed = Json::array();
        for (const StaticChange& c : r.changed)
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
