#include "cli/light_run.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include "lighting/light_rooms.h"
#include "lighting/outside_propagation.h"

namespace vesmarel::cli {

namespace {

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

// How many statics static lighting recolours: every static of a room in use
// that its count promises.
std::uint64_t staticsLit(const Room& room, bool lightStatics, bool skipped) {
    return lightStatics && !skipped ? heldRecords(room.statics, room.staticCount).size() : 0;
}

// Takes each room's changes as it is lit, and lets a save through to every
// room of the project that nothing of the run still changes.
class RoomsReady final : public LightingWatcher {
public:
    RoomsReady(LightReport& report, const Project& project, const std::vector<std::int32_t>& rooms)
        : report_(report), rooms_(rooms), pending_(project.rooms.size()) {
        for (const std::int32_t r : rooms) ++pending_[static_cast<std::size_t>(r)];
    }

    void roomLit(std::size_t run, std::vector<StaticColourChange> changed) override {
        // Each room of the run is told once: no other thread writes its report.
        report_.rooms[run].changed = std::move(changed);
        const auto index = static_cast<std::size_t>(rooms_[run]);
        const std::lock_guard lock(mutex_);
        if (--pending_[index] == 0 && index == awaited_) ready_.notify_one();
    }

    // Waits until room `index` of the project is lit; false when the
    // lighting ended without it.
    bool waitFor(std::size_t index) {
        std::unique_lock lock(mutex_);
        awaited_ = index;
        ready_.wait(lock, [&] { return pending_[index] == 0 || ended_; });
        return pending_[index] == 0;
    }

    void lightingEnded() {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        ready_.notify_one();
    }

private:
    LightReport& report_;
    const std::vector<std::int32_t>& rooms_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::uint32_t> pending_;  // per room of the project: its rooms of the run not yet lit
    std::size_t awaited_ = SIZE_MAX;
    bool ended_ = false;
};

// A report with what it needs from each room before the lighting; the
// shared outside light of each room as it was, when that may change.
LightReport reportBefore(const Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics,
                         bool updateOutside, std::vector<std::optional<ReceivedLight>>& sharedBefore) {
    LightReport report;
    sharedBefore.resize(rooms.size());
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        const Room& room = project.rooms[static_cast<std::size_t>(rooms[r])];
        RoomChanges& changes = report.rooms.emplace_back(changesBefore(room, rooms[r]));
        changes.staticsLit = staticsLit(room, lightStatics, changes.skipped);
        if (updateOutside) sharedBefore[r] = sharedLightBefore(room);
    }
    return report;
}

// Lights the rooms as a fresh run does, filling the report as it goes.
void lightReporting(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside,
                    LightingProgress* progress, LightReport& report, RoomsReady& ready,
                    std::vector<std::optional<ReceivedLight>>& sharedBefore) {
    OutsideLight outside;
    std::vector<OutsideLightOutcome> outcomes;
    report.stopped = !vesmarel::lightRooms(project, outside, rooms, lightStatics ? 1 : 0, updateOutside ? 1 : 0,
                                           defaultLightingThreads(), progress, &outcomes, &ready);
    for (std::size_t r = 0; r < outcomes.size(); ++r) {
        addOutsideOutcome(report, report.rooms[r], outcomes[r], sharedBefore[r],
                          project.rooms[static_cast<std::size_t>(rooms[r])]);
    }
}

}  // namespace

LightReport lightRooms(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside,
                       LightingProgress* progress) {
    std::vector<std::optional<ReceivedLight>> sharedBefore;
    LightReport report = reportBefore(project, rooms, lightStatics, updateOutside, sharedBefore);
    RoomsReady ready(report, project, rooms);
    lightReporting(project, rooms, lightStatics, updateOutside, progress, report, ready, sharedBefore);
    return report;
}

LightReport lightWhileSaving(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics,
                             bool updateOutside, LightingProgress* progress, const GatedSave& save, bool& saved) {
    std::vector<std::optional<ReceivedLight>> sharedBefore;
    LightReport report = reportBefore(project, rooms, lightStatics, updateOutside, sharedBefore);
    RoomsReady ready(report, project, rooms);
    std::thread lighting([&] {
        lightReporting(project, rooms, lightStatics, updateOutside, progress, report, ready, sharedBefore);
        ready.lightingEnded();
    });
    saved = save([&ready](std::size_t index) { return ready.waitFor(index); });
    lighting.join();
    // A stop that came after the last room was lit stopped nothing: the
    // project was saved whole.
    if (saved) report.stopped = false;
    return report;
}

}  // namespace vesmarel::cli
