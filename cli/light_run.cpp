#include "cli/light_run.h"

#include <algorithm>
#include <numeric>

#include "lighting/light_rooms.h"
#include "lighting/outside_propagation.h"

namespace vesmarel::cli {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The first uniform light of an outside room, the object that outside-light
// propagation captures or writes; kNone for any other room.
std::size_t sharedOutsideLight(const Room& room) {
    if (!room.isOutside()) return kNone;
    const auto it = std::find_if(room.objects.begin(), room.objects.end(),
                                 [](const RoomObject& o) { return o.type == object_type::kUniformLight; });
    return it == room.objects.end() ? kNone : static_cast<std::size_t>(it - room.objects.begin());
}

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
RoomChanges changesBefore(const Room& room, std::int32_t index, bool updateOutside, LightReport& report,
                          std::size_t& shared) {
    RoomChanges changes;
    changes.index = index;
    changes.name = room.nameText();
    changes.skipped = room.isEmptySlot();
    shared = updateOutside ? sharedOutsideLight(room) : kNone;
    if (shared != kNone && !report.outsideSource) {
        report.outsideSource = index;
        changes.outsideSource = true;
    } else if (shared != kNone) {
        ReceivedLight& received = changes.received.emplace();
        received.source = *report.outsideSource;
        received.object = shared;
        received.ambientBefore = room.ambient;
        received.lightBefore = room.objects[shared].light;
    }
    return changes;
}

void addChangesAfter(RoomChanges& changes, const Room& room, std::size_t shared, bool lightStatics,
                     const std::vector<std::uint16_t>& before) {
    if (changes.received) {
        changes.received->ambientAfter = room.ambient;
        changes.received->lightAfter = room.objects[shared].light;
    }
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
    outsideLightTemplate = {};
    LightReport report;
    std::vector<std::size_t> shared(rooms.size());
    std::vector<std::vector<std::uint16_t>> before(rooms.size());
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        const Room& room = project.rooms[static_cast<std::size_t>(rooms[r])];
        report.rooms.push_back(changesBefore(room, rooms[r], updateOutside, report, shared[r]));
        before[r] = staticColours(room);
    }
    report.stopped = !vesmarel::lightRooms(project, rooms, lightStatics ? 1 : 0, updateOutside ? 1 : 0,
                                           defaultLightingThreads(), progress);
    if (report.stopped) return report;
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        addChangesAfter(report.rooms[r], project.rooms[static_cast<std::size_t>(rooms[r])], shared[r], lightStatics,
                        before[r]);
    }
    return report;
}

}  // namespace vesmarel::cli
