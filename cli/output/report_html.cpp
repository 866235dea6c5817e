/*
 * Renders a report of room changes as one HTML page. A Report comes from lightingReport, which
 * keeps the rooms of a lighting run that were not skipped, or from comparisonReport, which lists
 * every room present in either project and folds the output of diffProjects into per-room counts.
 * PageWriter writes the style, the facts and a summary table linking to each room. It then writes
 * one collapsible section per room, with its pictures and a listing of changed colours. The rooms
 * drawn come from a ReportSides: LitSides rebuilds the room before by undoing the recorded
 * changes, and ComparedSides looks rooms up in the two projects.
 */
#include "cli/output/report_html.h"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "cli/output/change_listing.h"
#include "cli/output/project_diff.h"
#include "cli/output/room_svg.h"
#include "cli/text/text.h"

namespace vesmarel::cli {

namespace {

// Two pictures of this plan size sit side by side in a window 1100 pixels wide.
constexpr double kReportPlanPixels = 440;
// A room's listing names at most this many statics: more make a page slow to
// open and are not read; light --changes lists every one.
constexpr std::size_t kMostStaticsListed = 200;

// pictureStyle() is appended after this in the page's one style element. The pre.listing i rule
// shapes the swatches that swatch() writes.
const char* const kPageStyle =
    "body{font-family:sans-serif;margin:24px;background:#f6f6f6;color:#1e1e1e}"
    "h1{font-size:22px;margin:0 0 8px}"
    "p.fact{margin:2px 0;color:#444}"
    "table{border-collapse:collapse;margin:12px 0}"
    "th,td{padding:3px 10px;border-bottom:1px solid #d8d8d8;text-align:right}"
    "th.name,td.name,td.colour{text-align:left}"
    "tr.total td{font-weight:bold;border-top:2px solid #999}"
    // Rooms out of sight are laid out once scrolled to: a page of hundreds
    // of rooms opens at once.
    "details.room{content-visibility:auto;contain-intrinsic-size:auto 760px;margin:14px 0;border-top:1px solid "
    "#c8c8c8;padding-top:8px}"
    "details.room>summary{cursor:pointer;font-size:17px}"
    "details.room>summary h2{display:inline;font-size:18px;margin:0 8px 0 0}"
    ".pair{display:flex;flex-wrap:wrap;gap:16px;margin-top:10px}"
    "figure{margin:0}"
    "figcaption{font-weight:bold;margin:0 0 4px}"
    "svg{display:block}"
    "pre.listing{font-size:13px;margin:8px 0;line-height:1.45}"
    "pre.listing i{display:inline-block;width:2.4em;height:1.1em;vertical-align:-0.25em;margin-right:5px;"
    "border:1px solid #777}";

std::string roomName(const RoomChanges& r) { return roomNameText(r.name); }

// This is the id that each room's section carries and that the summary table links to, for example
// room-3.
std::string anchorOf(const RoomChanges& r) { return "room-" + std::to_string(r.index); }

// What happened to a room's outside light, for the table; "" nothing.
std::string outsideLightText(const ReportRoom& room) {
    // The first matching case wins.
    if (room.changes.received) return "from room " + std::to_string(room.changes.received->source);
    if (room.changes.outsideSource) return "the source";
    if (room.outsideLightChanged) return "changed";
    return "";
}

// A room's short account, beside its heading.
std::string roomAccount(const Report& report, const ReportRoom& room) {
    const RoomChanges& r = room.changes;
    // A lighting report counts against the statics lit, as in "3 of 12 statics lit changed
    // colour"; a comparison gives "3 statics changed colour".
    std::string text = report.lighting ? std::to_string(r.changed.size()) + " of " +
                                             countOf(r.staticsLit, "static", "statics") + " lit changed colour"
                                       : countOf(r.changed.size(), "static", "statics") + " changed colour";
    if (r.received) text += "; received the outside light of room " + std::to_string(r.received->source);
    if (r.outsideSource) text += "; gave its outside light to the later outside rooms";
    if (room.outsideLightChanged) text += "; its ambient colour or uniform light changed";
    if (room.otherDifferences > 0)
        text += "; " + countOf(room.otherDifferences, "other difference", "other differences") + " (see diff)";
    // This replaces the whole account, whatever was built above.
    if (!room.changedAnything()) text = "nothing changed";
    return text;
}

// Everything is written into one stream that page() fills from the top, so each writer produces
// one page.
class PageWriter {
public:
    PageWriter(const Report& report, ReportSides& sides) : report_(report), sides_(sides) {}

    std::string page() {
        out_ << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>"
             << xmlEscape(report_.title) << "</title>\n<style>" << kPageStyle << pictureStyle()
             << "</style>\n</head>\n<body>\n<h1>" << xmlEscape(report_.title) << "</h1>\n";
        for (const std::string& fact : report_.facts) out_ << "<p class=\"fact\">" << xmlEscape(fact) << "</p>\n";
        summaryTable();
        for (const ReportRoom& room : report_.rooms) roomSection(room);
        out_ << "</body>\n</html>\n";
        return out_.str();
    }

private:
    void summaryTable() {
        out_ << "<table class=\"summary\">\n<thead><tr><th>room</th><th class=\"name\">name</th>"
             << (report_.lighting ? "<th>statics lit</th>" : "<th>statics</th>")
             << "<th>statics changed</th><th class=\"name\">outside light" << (report_.lighting ? " received" : "")
             << "</th></tr></thead>\n<tbody>\n";
        std::uint64_t lit = 0, changed = 0, received = 0;
        for (const ReportRoom& room : report_.rooms) {
            const RoomChanges& r = room.changes;
            const std::string link = "<a href=\"#" + anchorOf(r) + "\">";
            out_ << "<tr data-room=\"" << r.index << "\"><td>" << link << r.index << "</a></td><td class=\"name\">"
                 << link << xmlEscape(roomName(r)) << "</a></td><td>" << r.staticsLit << "</td><td>" << r.changed.size()
                 << "</td><td class=\"name\">" << xmlEscape(outsideLightText(room)) << "</td></tr>\n";
            lit += r.staticsLit;
            changed += r.changed.size();
            // The last column counts rooms that received light or whose outside light changed;
            // source rooms are not counted.
            received += r.received || room.outsideLightChanged ? 1 : 0;
        }
        out_ << "<tr class=\"total\"><td colspan=\"2\" class=\"name\">"
             << countOf(report_.rooms.size(), "room", "rooms") << "</td><td>" << lit << "</td><td>" << changed
             << "</td><td class=\"name\">" << countOf(received, "room", "rooms") << "</td></tr>\n</tbody>\n</table>\n";
    }

    void roomSection(const ReportRoom& room) {
        const RoomChanges& r = room.changes;
        const bool changed = room.changedAnything();
        // Only rooms that changed start open; the rest start collapsed.
        out_ << "<details class=\"room\" id=\"" << anchorOf(r) << "\"" << (changed ? " open=\"\"" : "")
             << "><summary><h2>" << xmlEscape(roomHeading(r.index, r.name)) << "</h2>"
             << xmlEscape(roomAccount(report_, room)) << "</summary>\n<div class=\"pair\">\n";
        // With LitSides, `before` points at a room that the next call overwrites, so both pictures
        // are written before the next section asks again.
        const auto [before, after] = sides_.sides(room);
        // Prefixes such as r3b- and r3a- keep element ids apart between rooms and between the two
        // pictures of one room.
        const std::string prefix = "r" + std::to_string(r.index);
        // A room where nothing changed is drawn once: both sides look alike.
        // Lighting changes no light that the plan draws: the picture before
        // shows the grid and lights of the one after.
        // The legend is the same for both: it is given once, under the picture
        // after (or before, for a room that the file after lacks), where each
        // changed static shows its colour before and after.
        if (changed) {
            picture(before, after, prefix + "b-", report_.lighting ? prefix + "a-" : "", report_.beforeLabel, r, false);
            picture(after, before, prefix + "a-", "", report_.afterLabel, r, true);
        } else {
            // An unchanged room is drawn from the after side, with a caption that joins both
            // labels, for example "old and new".
            picture(after, before, prefix + "a-", "", report_.beforeLabel + " and " + report_.afterLabel, r, true);
        }
        out_ << "</div>\n";
        listing(r);
        out_ << "</details>\n";
    }

    void picture(const Room* room, const Room* other, const std::string& prefix, const std::string& planFrom,
                 const std::string& label, const RoomChanges& r, bool last) {
        out_ << "<figure><figcaption>" << xmlEscape(label) << "</figcaption>";
        // A null room is a slot that this side lacks or holds empty; see roomIn.
        if (room == nullptr) {
            out_ << "<p>not in this file</p></figure>\n";
            return;
        }
        PictureOptions options;
        options.idPrefix = prefix;
        options.planPixels = kReportPlanPixels;
        // Sharing the other side's scale lets the two pictures line up.
        options.sameScaleAs = other;
        options.planFrom = planFrom;
        options.changes = &r.changed;
        options.splitChanges = last;
        options.legend = last || other == nullptr;
        options.heading = roomHeading(r.index, r.name);
        options.standalone = false;
        out_ << "\n" << renderRoomSvg(*room, r.index, options) << "</figure>\n";
    }

    // What changed, as light --changes lists it below the room's line, with
    // a swatch before each colour.
    void listing(const RoomChanges& r) {
        // A room whose only change is its outside light has nothing listed here.
        if (r.changed.empty() && !r.received) return;
        out_ << "<pre class=\"listing\">";
        // With 250 changed statics, 200 lines are listed, followed by "and 50 other statics".
        const std::size_t listed = std::min(r.changed.size(), kMostStaticsListed);
        for (std::size_t i = 0; i < listed; ++i) listingLine(staticColourField(r.changed[i]));
        if (listed < r.changed.size()) {
            out_ << "    and " << countOf(r.changed.size() - listed, "other static", "other statics")
                 << (report_.lighting ? "; light --changes lists every one\n" : "; diff lists every one\n");
        }
        if (r.received) {
            for (const ChangedField& f : receivedLightFields(*r.received)) listingLine(f);
        }
        out_ << "</pre>\n";
    }

    void listingLine(const ChangedField& f) {
        out_ << "    " << xmlEscape(f.field) << ": ";
        swatch(f.beforeRgb);
        out_ << xmlEscape(f.before) << " -&gt; ";
        swatch(f.afterRgb);
        out_ << xmlEscape(f.after) << '\n';
    }

    void swatch(const std::optional<std::uint32_t>& rgb) {
        // When no colour is known, no swatch is written.
        if (rgb) out_ << "<i style=\"background:" << hexColour(*rgb) << "\"></i>";
    }

    const Report& report_;
    ReportSides& sides_;
    std::ostringstream out_;
};

// The parts of a room that a picture shows, without the carried data.
Room drawnPartsOf(const Room& room) {
    // Fields that are not copied keep their default values.
    Room drawn;
    drawn.emptyMark = room.emptyMark;
    drawn.name = room.name;
    drawn.gridWidth = room.gridWidth;
    drawn.gridDepth = room.gridDepth;
    drawn.statics = room.statics;
    drawn.ambient = room.ambient;
    drawn.objects = room.objects;
    drawn.flags = room.flags;
    return drawn;
}

const Room* roomIn(const Project& project, std::int32_t index) {
    // Negative and out-of-range indices give null, as empty slots do, so a room missing from one
    // file and an emptied room are treated alike.
    if (index < 0 || static_cast<std::size_t>(index) >= project.rooms.size()) return nullptr;
    const Room& room = project.rooms[static_cast<std::size_t>(index)];
    return room.isEmptySlot() ? nullptr : &room;
}

// A difference that the report counts: a static's colour, the light an
// outside room is lit by, or anything else.
void countDifference(const Difference& d, const Project& before, const Project& after, ReportRoom& room) {
    // Callers pass only differences that have a room set, as comparisonReport does.
    const Room* old = roomIn(before, *d.room);
    const Room* now = roomIn(after, *d.room);
    // A static's colour becomes a listed change. Both values must be numbers before they are read
    // as 16-bit words.
    if (d.field == "colour" && d.staticIndex && d.oldValue.is_number() && d.newValue.is_number()) {
        room.changes.changed.push_back({static_cast<std::uint32_t>(*d.staticIndex), d.oldValue.get<std::uint16_t>(),
                                        d.newValue.get<std::uint16_t>()});
        return;
    }
    // Being outside on either side is enough.
    const bool outside = (old != nullptr && old->isOutside()) || (now != nullptr && now->isOutside());
    const auto isUniform = [&](const Room* r) {
        // The object index is checked against each side separately, because an object may exist on
        // one side only.
        return r != nullptr && d.object && *d.object < r->objects.size() &&
               lightKind(r->objects[*d.object].type) == LightKind::Uniform;
    };
    // Shared light means the room's ambient field, or any field of an object that is a uniform
    // light on either side; statics never count. For example, in an outside room, a differing type
    // on object 2, which is uniform in the new file, marks the outside light changed.
    const bool sharedLight =
        !d.staticIndex && ((!d.object && d.field == "ambient") || isUniform(old) || isUniform(now));
    if (outside && sharedLight) {
        room.outsideLightChanged = true;
    } else {
        // Everything else is only counted, including statics added or removed.
        ++room.otherDifferences;
    }
}

}  // namespace

std::pair<const Room*, const Room*> LitSides::sides(const ReportRoom& room) {
    const RoomChanges& r = room.changes;
    // r.index must be a valid index into project_'s rooms; the room after is the project's own
    // room.
    const Room& after = project_.rooms[static_cast<std::size_t>(r.index)];
    // before_ is rebuilt on every call, so the pointer returned to it lasts only until the next
    // call.
    before_ = drawnPartsOf(after);
    // Each recorded colour change is undone; c.index must lie within the statics.
    for (const StaticColourChange& c : r.changed) before_.statics[c.index].colour = c.before;
    if (r.received) {
        before_.ambient = r.received->ambientBefore;
        // Only the one object named by the received light gets its earlier light back.
        before_.objects[r.received->object].light = r.received->lightBefore;
    }
    return {&before_, &after};
}

std::pair<const Room*, const Room*> ComparedSides::sides(const ReportRoom& room) {
    return {roomIn(before_, room.changes.index), roomIn(after_, room.changes.index)};
}

Report lightingReport(std::string title, std::vector<std::string> facts, const LightReport& lit) {
    Report report{std::move(title), std::move(facts), "before", "after", true, {}};
    for (const RoomChanges& r : lit.rooms) {
        // Skipped rooms are left out. The received light is carried in the changes, so
        // outsideLightChanged starts false and otherDifferences starts at 0.
        if (!r.skipped) report.rooms.push_back({r, false, 0});
    }
    return report;
}

Report comparisonReport(std::string title, const LoadedProject& before, const LoadedProject& after) {
    Report report{std::move(title), {}, "old", "new", false, {}};
    const Project& a = before.project;
    const Project& b = after.project;
    std::map<std::int32_t, std::size_t> rows;  // room index to its place in report.rooms
    const std::size_t slots = std::max(a.rooms.size(), b.rooms.size());
    for (std::size_t i = 0; i < slots; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        const Room* old = roomIn(a, index);
        const Room* now = roomIn(b, index);
        // A slot that is empty or missing in both projects is left out of the report.
        if (old == nullptr && now == nullptr) continue;
        // The name and the static count come from the new side where it has the room.
        const Room& named = now != nullptr ? *now : *old;
        ReportRoom room;
        room.changes.index = index;
        room.changes.name = named.nameText();
        room.changes.staticsLit = named.statics.size();
        // Rows stop matching room indices once a slot is left out, which is why the map is needed.
        rows[index] = report.rooms.size();
        report.rooms.push_back(std::move(room));
    }
    for (const Difference& d : diffProjects(before, after)) {
        // Differences outside the rooms, such as the header, tables and trailer, are not counted.
        if (!d.room) continue;
        const auto row = rows.find(*d.room);
        // A difference in a room that was left out is dropped.
        if (row != rows.end()) countDifference(d, a, b, report.rooms[row->second]);
    }
    return report;
}

// A fresh writer is made for each call, so pages do not accumulate.
std::string reportHtml(const Report& report, ReportSides& sides) { return PageWriter(report, sides).page(); }

}  // namespace vesmarel::cli
