#include "cli/light_run.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

#include "lighting/light_rooms.h"
#include "lighting/outside_propagation.h"
#include "project/loader.h"
#include "project/saver.h"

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

// Takes each room's changes as it is lit, and lets a save through to each
// room of the project once nothing of the run still changes it: the room
// waits for its lighting, and while it is loaded for its decoding too. One
// slot more, after the rooms, stands for what follows them in the file.
//
// The report's rooms grow as rooms are added to the run, on one thread; the
// lighting threads touch them only under the lock, as they may move.
class RoomsReady final : public LightingWatcher {
public:
    // Each room of the project first waits for `waits` things, and so does
    // what follows the rooms.
    RoomsReady(LightReport& report, std::size_t projectRooms, std::uint32_t waits)
        : report_(report), pending_(projectRooms + 1, waits) {}

    // Room `index` of the project as the next room of the run, with what the
    // report says of it so far; the room now also waits for its lighting.
    RoomChanges& add(std::size_t index, RoomChanges changes) {
        const std::lock_guard lock(mutex_);
        runRooms_.push_back(index);
        ++pending_[index];
        return report_.rooms.emplace_back(std::move(changes));
    }

    void roomLit(std::size_t run, std::vector<StaticColourChange> changed) override {
        const std::lock_guard lock(mutex_);
        report_.rooms[run].changed = std::move(changed);
        doneLocked(runRooms_[run]);
    }

    // One thing that room `index` waited for is done.
    void done(std::size_t index) {
        const std::lock_guard lock(mutex_);
        doneLocked(index);
    }

    // Waits until room `index` of the project is ready (the room count: what
    // follows the rooms); false when the run ended without it.
    bool waitFor(std::size_t index) {
        std::unique_lock lock(mutex_);
        awaited_ = index;
        ready_.wait(lock, [&] { return pending_[index] == 0 || ended_; });
        return pending_[index] == 0;
    }

    // Nothing more will be done.
    void end() {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        ready_.notify_one();
    }

    RoomGate gate() {
        return [this](std::size_t index) { return waitFor(index); };
    }

private:
    void doneLocked(std::size_t index) {
        if (--pending_[index] == 0 && index == awaited_) ready_.notify_one();
    }

    LightReport& report_;
    std::vector<std::size_t> runRooms_;  // per room of the run: its room of the project
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::uint32_t> pending_;  // per room of the project, then what follows
    std::size_t awaited_ = SIZE_MAX;
    bool ended_ = false;
};

// What the report needs from a room before it is lit.
RoomChanges reportBefore(const Room& room, std::int32_t index, bool lightStatics) {
    RoomChanges changes = changesBefore(room, index);
    changes.staticsLit = staticsLit(room, lightStatics, changes.skipped);
    return changes;
}

// Adds each room of `rooms` to the report as it is before the lighting, with
// its shared outside light as it was when that may change.
void reportBefore(const Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside,
                  std::vector<std::optional<ReceivedLight>>& sharedBefore, RoomsReady& ready) {
    sharedBefore.resize(rooms.size());
    for (std::size_t r = 0; r < rooms.size(); ++r) {
        const Room& room = project.rooms[static_cast<std::size_t>(rooms[r])];
        ready.add(static_cast<std::size_t>(rooms[r]), reportBefore(room, rooms[r], lightStatics));
        if (updateOutside) sharedBefore[r] = sharedLightBefore(room);
    }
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

// Loads a project, lights each room as soon as it is decoded and saves each
// as soon as it is lit; the save runs on a thread of its own from the moment
// the rooms are sized.
class LoadLightSave final : public DecodeWatcher {
public:
    LoadLightSave(const std::string& output, bool lightStatics, bool updateOutside, LightingProgress* progress,
                  LoadedLitSaved& result)
        : output_(output),
          lightStatics_(lightStatics),
          updateOutside_(updateOutside),
          progress_(progress),
          result_(result) {}

    void run(const std::string& path) {
        result_.loaded = loadProjectWatched(path.c_str(), loaded_, *this, &result_.load);
        if (!ready_) return;
        // A failed load stops the lighting; the save then gives up.
        if (result_.loaded != 0) progress_->stop = true;
        result_.report.stopped = !lighting_->finish();
        if (result_.loaded == 0) ready_->done(loaded_.project.rooms.size());
        ready_->end();
        if (save_.joinable()) {
            save_.join();
        } else {
            save();
        }
        // A stop that came after the last room was lit stopped nothing: the
        // project was saved whole.
        if (result_.saved) result_.report.stopped = false;
    }

    void roomsSized(Project& project) override {
        ready_.emplace(result_.report, project.rooms.size(), 1);
        lighting_.emplace(project, outside_, lightStatics_ ? 1 : 0, updateOutside_ ? 1 : 0, defaultLightingThreads(),
                          progress_, &*ready_);
        try {
            save_ = std::thread([this] { save(); });
        } catch (const std::system_error&) {
            // Saved once the rest is done, on this thread.
        }
    }

    // Every slot in use is lit, in order.
    void roomDecoded(std::size_t index) override {
        Room& room = loaded_.project.rooms[index];
        if (!room.isEmptySlot()) {
            const auto roomIndex = static_cast<std::int32_t>(index);
            const std::size_t run = result_.report.rooms.size();
            ready_->add(index, reportBefore(room, roomIndex, lightStatics_));
            std::optional<ReceivedLight> sharedBefore;
            if (updateOutside_) sharedBefore = sharedLightBefore(room);
            const OutsideLightOutcome outcome = lighting_->add(roomIndex);
            // Only this thread makes the report's rooms move.
            addOutsideOutcome(result_.report, result_.report.rooms[run], outcome, sharedBefore, room);
        }
        ready_->done(index);
    }

private:
    void save() {
        result_.saved = saveProject(output_.c_str(), loaded_.project, *loaded_.bulkTable, *loaded_.trailer,
                                    &result_.saveError, ready_->gate()) == 0;
    }

    const std::string& output_;
    const bool lightStatics_;
    const bool updateOutside_;
    LightingProgress* progress_;
    LoadedLitSaved& result_;
    LoadedProject loaded_;
    OutsideLight outside_;
    std::optional<RoomsReady> ready_;
    std::optional<RoomsLighting> lighting_;
    std::thread save_;
};

}  // namespace

LightReport lightRooms(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside,
                       LightingProgress* progress) {
    std::vector<std::optional<ReceivedLight>> sharedBefore;
    LightReport report;
    RoomsReady ready(report, project.rooms.size(), 0);
    reportBefore(project, rooms, lightStatics, updateOutside, sharedBefore, ready);
    lightReporting(project, rooms, lightStatics, updateOutside, progress, report, ready, sharedBefore);
    return report;
}

LightReport lightWhileSaving(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics,
                             bool updateOutside, LightingProgress* progress, const GatedSave& save, bool& saved) {
    std::vector<std::optional<ReceivedLight>> sharedBefore;
    LightReport report;
    RoomsReady ready(report, project.rooms.size(), 0);
    reportBefore(project, rooms, lightStatics, updateOutside, sharedBefore, ready);
    const auto light = [&] {
        lightReporting(project, rooms, lightStatics, updateOutside, progress, report, ready, sharedBefore);
        ready.end();
    };
    std::thread lighting;
    try {
        lighting = std::thread(light);
    } catch (const std::system_error&) {
        light();  // then saved after it, on this thread
    }
    saved = save(ready.gate());
    if (lighting.joinable()) lighting.join();
    // A stop that came after the last room was lit stopped nothing: the
    // project was saved whole.
    if (saved) report.stopped = false;
    return report;
}

LoadedLitSaved lightAsLoaded(const std::string& path, const std::string& output, bool lightStatics, bool updateOutside,
                             LightingProgress& progress) {
    LoadedLitSaved result;
    LoadLightSave(output, lightStatics, updateOutside, &progress, result).run(path);
    return result;
}

}  // namespace vesmarel::cli
