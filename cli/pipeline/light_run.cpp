/*
 * Lights the chosen rooms of a project and reports, room by room, what the lighting changed.
 * lightAndReport first takes a RoomBefore snapshot of every chosen room: its lit statics' colours,
 * and the shared outside light of an outside room. Only then does it call lightRooms, which
 * changes the project in place. Afterwards it compares each lit room with its snapshot to build a
 * RoomChanges. LightReport's totals are sums over those per-room records.
 */
#include "cli/pipeline/light_run.h"

#include <numeric>
#include <utility>

#include "cli/pipeline/light_progress.h"
#include "cli/text/text.h"
#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"

namespace vesmarel::cli {

namespace {

// Adds count(r) over all rooms into a 64-bit total; a bool result adds 0 or 1, so the same helper
// counts flags and sums sizes.
template <typename Count>
std::uint64_t sumOver(const std::vector<RoomChanges>& rooms, Count count) {
    return std::accumulate(rooms.begin(), rooms.end(), std::uint64_t{0},
                           [&](std::uint64_t sum, const RoomChanges& r) { return sum + count(r); });
}

}  // namespace

std::uint64_t LightReport::roomsLit() const {
    // roomsLit and roomsSkipped split the rooms between them, so together they always equal
    // rooms.size().
    return sumOver(rooms, [](const RoomChanges& r) { return !r.skipped; });
}
std::uint64_t LightReport::roomsSkipped() const {
    return sumOver(rooms, [](const RoomChanges& r) { return r.skipped; });
}
std::uint64_t LightReport::staticsLit() const {
    return sumOver(rooms, [](const RoomChanges& r) { return r.staticsLit; });
}
std::uint64_t LightReport::staticsChanged() const {
    return sumOver(rooms, [](const RoomChanges& r) { return r.changed.size(); });
}
std::uint64_t LightReport::outsideRoomsReceived() const {
    // has_value() counts as 0 or 1: the number of rooms that received another room's outside
    // light.
    return sumOver(rooms, [](const RoomChanges& r) { return r.received.has_value(); });
}

namespace {

// Compares only the first before.size() statics, the ones snapshotted; with lightStatics off the
// snapshot is empty and no change is reported. Example: before {5, 7}, after {5, 9} gives one
// change {1, 7, 9}.
std::vector<StaticColourChange> changedColours(const Room& room, const std::vector<std::uint16_t>& before) {
    std::vector<StaticColourChange> changed;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Statics are counted by a 16-bit field: their index fits.
        if (room.statics[i].colour != before[i])
            changed.push_back({static_cast<std::uint32_t>(i), before[i], room.statics[i].colour});
    }
    return changed;
}

// What the report says of a room once its outside light is propagated; the
// statics that changed colour come once they are lit.
RoomChanges roomChanges(const Room& room, std::int32_t index, RoomBefore& before, OutsideLightOutcome outcome,
                        LightReport& report) {
    RoomChanges changes;
    changes.index = index;
    changes.name = room.nameText();
    changes.skipped = room.isEmptySlot();
    // The number of statics snapshotted, that is litStaticCount before lighting, or zero when
    // statics were not lit.
    changes.staticsLit = before.colours.size();
    if (outcome == OutsideLightOutcome::Captured) {
        // Records the source on the report itself, so that rooms handled later in the same loop
        // can read it through outsideSource.value().
        report.outsideSource = index;
        changes.outsideSource = true;
    } else if (outcome == OutsideLightOutcome::Received) {
        // The run's own outside light captures a room before any receives.
        ReceivedLight& received = changes.received.emplace(std::move(before.shared.value()));
        received.source = report.outsideSource.value();
        received.ambientAfter = room.ambient;
        // Reads the light after lighting from the same object slot whose index roomBefore
        // recorded, pairing it with lightBefore.
        received.lightAfter = room.objects[received.object].light;
    }
    return changes;
}

RoomBefore roomBefore(const Room& room, LightingOptions options) {
    RoomBefore before;
    if (options.lightStatics) {
        // Copies the colours of the statics lighting will touch, in order, so changedColours can
        // compare them index by index.
        const std::size_t statics = litStaticCount(room);
        before.colours.reserve(statics);
        for (std::size_t i = 0; i < statics; ++i) before.colours.push_back(room.statics[i].colour);
    }
    // Without updateOutside no shared light is looked for, so no room of this run can report a
    // received light.
    if (const RoomObject* shared = options.updateOutside ? sharedOutsideLight(room) : nullptr) {
        ReceivedLight& light = before.shared.emplace();
        // Stored as an index rather than a pointer so that the same object can be found again
        // after lighting.
        light.object = static_cast<std::size_t>(shared - room.objects.data());
        light.ambientBefore = room.ambient;
        light.lightBefore = shared->light;
    }
    return before;
}

}  // namespace

LightReport lightAndReport(Project& project, const std::vector<std::int32_t>& rooms, LightingOptions options,
                           LightingProgress* progress, ProgressLine* line) {
    // Every snapshot is taken before lightRooms runs; taking one after would compare the lit room
    // with itself and report nothing.
    std::vector<RoomBefore> before;
    before.reserve(rooms.size());
    for (const std::int32_t r : rooms) {
        const Room& room = project.rooms[static_cast<std::size_t>(r)];
        if (line != nullptr) line->roomHandedOver(printableText(room.nameText()));
        before.push_back(roomBefore(room, options));
    }
    OutsideLight outside;  // this run's own
    std::vector<OutsideLightOutcome> outcomes;
    // The report loop below reads outcomes[i] for each room, in step with rooms and before.
    lightRooms(project, outside, rooms, options, defaultLightingThreads(), progress, &outcomes);

    LightReport report;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        const Room& room = project.rooms[static_cast<std::size_t>(rooms[i])];
        // Rooms are handled in the order given, so a Captured room sets report.outsideSource
        // before a Received room reads it.
        RoomChanges& changes = report.rooms.emplace_back(roomChanges(room, rooms[i], before[i], outcomes[i], report));
        changes.changed = changedColours(room, before[i].colours);
        // Frees the snapshot once this room's changes are built.
        before[i] = {};
    }
    return report;
}

}  // namespace vesmarel::cli
