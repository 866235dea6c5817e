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

// What the report needs from a room before it is lit. Static lighting
// recolours every static of a room in use that its count promises.
RoomChanges changesBefore(const Room& room, std::int32_t index, bool lightStatics) {
    RoomChanges changes;
    changes.index = index;
    changes.name = room.nameText();
    changes.skipped = room.isEmptySlot();
    if (lightStatics && !changes.skipped) changes.staticsLit = heldRecords(room.statics, room.staticCount).size();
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
    void add(std::size_t index, RoomChanges changes) {
        const std::lock_guard lock(mutex_);
        runRooms_.push_back(index);
        ++pending_[index];
        report_.rooms.push_back(std::move(changes));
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

// A lighting run that fills the report as rooms are added to it, and lets a
// save through to each room once nothing of the run still changes it. Each
// room is added once, in order, on one thread.
class ReportedRun {
public:
    // Each room of the project first waits for `waits` things besides its
    // lighting, and so does what follows the rooms.
    ReportedRun(Project& project, bool lightStatics, bool updateOutside, LightingProgress* progress,
                LightReport& report, std::uint32_t waits)
        : project_(project),
          lightStatics_(lightStatics),
          updateOutside_(updateOutside),
          report_(report),
          ready_(report, project.rooms.size(), waits),
          lighting_(project, outside_, lightStatics ? 1 : 0, updateOutside ? 1 : 0, defaultLightingThreads(), progress,
                    &ready_) {}

    // Room `index` of the project: its outside light propagated at once, its
    // statics lit on the lighting threads.
    void add(std::size_t index) {
        Room& room = project_.rooms[index];
        const auto roomIndex = static_cast<std::int32_t>(index);
        const std::size_t run = report_.rooms.size();
        ready_.add(index, changesBefore(room, roomIndex, lightStatics_));
        std::optional<ReceivedLight> sharedBefore;
        if (updateOutside_) sharedBefore = sharedLightBefore(room);
        const OutsideLightOutcome outcome = lighting_.add(roomIndex);
        // Only this thread makes the report's rooms move.
        addOutsideOutcome(report_, report_.rooms[run], outcome, sharedBefore, room);
    }

    // Lights what is left, on this thread too.
    void finish() { report_.stopped = !lighting_.finish(); }

    RoomsReady& ready() { return ready_; }

private:
    Project& project_;
    const bool lightStatics_;
    const bool updateOutside_;
    LightReport& report_;
    OutsideLight outside_;  // a fresh run's own
    RoomsReady ready_;
    RoomsLighting lighting_;
};

// Loads a project, lights each room as soon as it is decoded and saves each
// as soon as it is lit; the save runs on a thread of its own from the moment
// the rooms are sized.
class LoadLightSave final : public DecodeWatcher {
public:
    LoadLightSave(const std::string& output, bool lightStatics, bool updateOutside, LightingProgress* progress,
                  LoadedLitSaved& result, const WhenLit& whenLit)
        : output_(output),
          lightStatics_(lightStatics),
          updateOutside_(updateOutside),
          progress_(progress),
          result_(result),
          whenLit_(whenLit) {}

    void run(const std::string& path) {
        result_.loaded = loadProjectWatched(path.c_str(), loaded_, *this, &result_.load);
        if (!run_) return;
        // A failed load stops the lighting; the save then gives up.
        if (result_.loaded != 0) progress_->stop = true;
        run_->finish();
        if (result_.loaded == 0) run_->ready().done(loaded_.project.rooms.size());
        run_->ready().end();
        if (result_.loaded == 0 && !result_.report.stopped && whenLit_) whenLit_();
        if (save_.joinable()) {
            save_.join();
        } else {
            save();
        }
        // A stop that came after the last room was lit stopped nothing: the
        // project was saved whole.
        if (result_.saved) result_.report.stopped = false;
    }

    // Each room waits for its decoding too.
    void roomsSized(Project& project) override {
        run_.emplace(project, lightStatics_, updateOutside_, progress_, result_.report, 1);
        try {
            save_ = std::thread([this] { save(); });
        } catch (const std::system_error&) {
            // Saved once the rest is done, on this thread.
        }
    }

    // Every slot in use is lit, in order.
    void roomDecoded(std::size_t index) override {
        if (!loaded_.project.rooms[index].isEmptySlot()) run_->add(index);
        run_->ready().done(index);
    }

private:
    void save() {
        result_.saved = saveProject(output_.c_str(), loaded_.project, *loaded_.bulkTable, *loaded_.trailer,
                                    &result_.saveError, run_->ready().gate()) == 0;
    }

    const std::string& output_;
    const bool lightStatics_;
    const bool updateOutside_;
    LightingProgress* progress_;
    LoadedLitSaved& result_;
    const WhenLit& whenLit_;
    LoadedProject loaded_;
    std::optional<ReportedRun> run_;
    std::thread save_;
};

}  // namespace

LightReport lightRooms(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside,
                       LightingProgress* progress) {
    LightReport report;
    ReportedRun run(project, lightStatics, updateOutside, progress, report, 0);
    for (const std::int32_t r : rooms) run.add(static_cast<std::size_t>(r));
    run.finish();
    return report;
}

void lightWhileSaving(Project& project, const std::vector<std::int32_t>& rooms, bool lightStatics, bool updateOutside,
                      LightingProgress* progress, const GatedSave& save, LightReport& report, bool& saved,
                      const WhenLit& whenLit) {
    report = {};
    ReportedRun run(project, lightStatics, updateOutside, progress, report, 0);
    // Every room of the run is expected before the save starts; the
    // lighting threads start on them at once.
    for (const std::int32_t r : rooms) run.add(static_cast<std::size_t>(r));
    const auto finish = [&] {
        run.finish();
        run.ready().end();
        if (!report.stopped && whenLit) whenLit();
    };
    std::thread lighting;
    try {
        lighting = std::thread(finish);
    } catch (const std::system_error&) {
        finish();  // then saved after it, on this thread
    }
    saved = save(run.ready().gate());
    if (lighting.joinable()) lighting.join();
    // A stop that came after the last room was lit stopped nothing: the
    // project was saved whole.
    if (saved) report.stopped = false;
}

void lightAsLoaded(const std::string& path, const std::string& output, bool lightStatics, bool updateOutside,
                   LightingProgress& progress, LoadedLitSaved& result, const WhenLit& whenLit) {
    result = {};
    LoadLightSave(output, lightStatics, updateOutside, &progress, result, whenLit).run(path);
}

}  // namespace vesmarel::cli
