#include "cli/light_run.h"

#include <numeric>
#include <utility>

#include "lighting/light_rooms.h"
#include "lighting/outside_propagation.h"

namespace vesmarel::cli {

namespace {

std::vector<std::uint16_t> staticColours(const Room& room) {
    std::vector<std::uint16_t> colours;
    colours.reserve(room.statics.size());
    for (const RoomStatic& s : room.statics) colours.push_back(s.colour);
    return colours;
}

template <typename Count>
std::uint64_t sumOver(const std::vector<RoomChanges>& rooms, Count count) {
    return std::accumulate(rooms.begin(), rooms.end(), std::uint64_t{0},
                           [&](std::uint64_t sum, const RoomChanges& r) { return sum + count(r); });
}

}  // namespace

std::uint64_t LightReport::roomsLit() const {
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
    return sumOver(rooms, [](const RoomChanges& r) { return r.received.has_value(); });
}

namespace {

// What the report needs from a room before it is lit.
RoomChanges changesBefore(const Room& room, std::int32_t index) {
    RoomChanges changes;
    changes.index = index;
    changes.name = room.nameText();
    changes.skipped = room.isEmptySlot();
    return changes;
}

// The light an outside room shares, as it was before the propagation: what
// the report shows should the room receive.
std::optional<ReceivedLight> sharedLightBefore(const Room& room) {
    const RoomObject* shared = sharedOutsideLight(room);
    if (shared == nullptr) return std::nullopt;
    ReceivedLight before;
    before.object = static_cast<std::size_t>(shared - room.objects.data());
    before.ambientBefore = room.ambient;
    before.lightBefore = shared->light;
    return before;
}

// Records what the propagation did to a room.
void addOutsideOutcome(LightReport& report, RoomChanges& changes, OutsideLightOutcome outcome,
                       std::optional<ReceivedLight>& before, const Room& room) {
    if (outcome == OutsideLightOutcome::Captured) {
        report.outsideSource = changes.index;
        changes.outsideSource = true;
    } else if (outcome == OutsideLightOutcome::Received) {
        // An outside light of the run's own has captured a room before any receives.
        ReceivedLight& received = changes.received.emplace(std::move(before.value()));
        received.source = report.outsideSource.value();
        received.ambientAfter = room.ambient;
        received.lightAfter = room.objects[received.object].light;
    }
}

void addStaticChanges(RoomChanges& changes, const Room& room, bool lightStatics,
                      const std::vector<std::uint16_t>& before) {
    // Static lighting recolours every static of a room in use that its count promises.
    if (lightStatics && !changes.skipped) changes.staticsLit = heldRecords(room.statics, room.staticCount).size();
    // Counted first: a large project changes millions of statics.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) changed += room.statics[i].colour != before[i];
    changes.changed.reserve(changed);
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (room.statics[i].colour != before[i]) changes.changed.push_back({i, before[i], room.statics[i].colour});
    }
}

}  // namespace

LightReport lightRooms(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside,
                       LightingProgress* progress) {
    LightReport report;
    std::vector<std::optional<ReceivedLight>> sharedBefore(rooms.size());
    std::vector<std::vector<std::uint16_t>> before(rooms.size());
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        const Room& room = project.rooms[static_cast<std::size_t>(rooms[r])];
        report.rooms.push_back(changesBefore(room, rooms[r]));
        if (updateOutside) sharedBefore[r] = sharedLightBefore(room);
        before[r] = staticColours(room);
    }
    OutsideLight outside;
    std::vector<OutsideLightOutcome> outcomes;
    report.stopped = !vesmarel::lightRooms(project, outside, rooms, lightStatics ? 1 : 0, updateOutside ? 1 : 0,
                                           defaultLightingThreads(), progress, &outcomes);
    for (std::size_t r = 0; r < outcomes.size(); ++r) {
        addOutsideOutcome(report, report.rooms[r], outcomes[r], sharedBefore[r],
                          project.rooms[static_cast<std::size_t>(rooms[r])]);
    }
    if (report.stopped) return report;
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        addStaticChanges(report.rooms[r], project.rooms[static_cast<std::size_t>(rooms[r])], lightStatics, before[r]);
    }
    return report;
}

}  // namespace vesmarel::cli
