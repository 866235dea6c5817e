#include "lighting/light_rooms.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "lighting/float_environment.h"
#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"

namespace vesmarel {
namespace {

// Statics per piece of work: small enough that a room of thousands of statics
// keeps every thread busy, large enough that a piece costs far more than
// taking it.
constexpr std::size_t kPieceStatics = 1024;

struct Piece {
    std::size_t room;  // index into the run's rooms
    std::size_t from;
    std::size_t to;
    std::size_t ordinal;  // among its room's pieces
};

// A room of the run: prepared by whichever thread first takes one of its
// pieces, let go of by the one that finishes its last.
struct RoomWork {
    Room* room = nullptr;
    std::once_flag prepared;
    std::unique_ptr<PreparedRoom> lighting;
    std::atomic<std::size_t> piecesLeft{0};
    std::vector<std::vector<StaticColourChange>> changed;  // per piece, for a watcher
};

// The pieces' changes one after the other.
std::vector<StaticColourChange> joined(std::vector<std::vector<StaticColourChange>>& pieces) {
    if (pieces.size() == 1) return std::move(pieces.front());
    std::vector<StaticColourChange> all;
    std::size_t size = 0;
    for (const auto& piece : pieces) size += piece.size();
    all.reserve(size);
    for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

class StaticLightingRun {
public:
    StaticLightingRun(Project& project, const std::vector<std::int32_t>& rooms, LightingProgress* progress,
                      LightingWatcher* watcher)
        : rooms_(std::make_unique<RoomWork[]>(rooms.size())), progress_(progress), watcher_(watcher) {
        std::vector<bool> seen(project.rooms.size());
        std::uint64_t staticsToLight = 0;
        for (std::size_t r = 0; r < rooms.size(); ++r) {
            RoomWork& work = rooms_[r];
            const auto index = static_cast<std::size_t>(rooms[r]);
            work.room = &project.rooms[index];
            // A room named twice is lit once: twice would give the same
            // colours, from two threads at once.
            const std::size_t statics = seen[index] ? 0 : litStaticCount(*work.room);
            seen[index] = true;
            const std::size_t pieces = (statics + kPieceStatics - 1) / kPieceStatics;
            for (std::size_t k = 0; k < pieces; ++k)
                pieces_.push_back({r, k * kPieceStatics, std::min(statics, (k + 1) * kPieceStatics), k});
            work.piecesLeft = pieces;
            if (watcher_ != nullptr) work.changed.resize(pieces);
            if (statics == 0) roomDone(r);
            staticsToLight += statics;
        }
        if (progress_ != nullptr) progress_->staticsToLight = staticsToLight;
    }

    std::size_t pieceCount() const { return pieces_.size(); }

    // Takes pieces until none is left or a stop is asked for.
    void work() {
        const StandardFloatingPointMode mode;
        for (std::size_t next = next_++; next < pieces_.size() && !stopped(); next = next_++) light(pieces_[next]);
    }

    bool stopped() const { return progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed); }

private:
    void light(const Piece& piece) {
        RoomWork& work = rooms_[piece.room];
        std::call_once(work.prepared, [&work] { work.lighting = std::make_unique<PreparedRoom>(*work.room); });
        work.lighting->lightStatics(*work.room, piece.from, piece.to,
                                    watcher_ != nullptr ? &work.changed[piece.ordinal] : nullptr);
        if (progress_ != nullptr) {
            progress_->pairsDone += (piece.to - piece.from) * work.lighting->lightCount();
            progress_->staticsDone += piece.to - piece.from;
        }
        if (--work.piecesLeft == 0) {
            work.lighting.reset();
            roomDone(piece.room);
        }
    }

    void roomDone(std::size_t r) {
        if (progress_ != nullptr) ++progress_->roomsDone;
        if (watcher_ != nullptr) watcher_->roomLit(r, joined(rooms_[r].changed));
    }

    std::unique_ptr<RoomWork[]> rooms_;
    std::vector<Piece> pieces_;
    std::atomic<std::size_t> next_{0};
    LightingProgress* progress_;
    LightingWatcher* watcher_;
};

// Runs `run` on this thread and up to threads - 1 more. A thread that cannot
// be started leaves its share to the others.
void workOnThreads(StaticLightingRun& run, unsigned threads) {
    const std::size_t helpers = std::min<std::size_t>(threads, run.pieceCount()) - 1;
    std::vector<std::thread> started;
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            started.emplace_back([&run] { run.work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    run.work();
    for (std::thread& t : started) t.join();
}

}  // namespace

bool lightRooms(Project& project, OutsideLight& outside, const std::vector<std::int32_t>& rooms,
                std::int32_t lightStatics, std::int32_t updateOutside, unsigned threads, LightingProgress* progress,
                std::vector<OutsideLightOutcome>* outcomes, LightingWatcher* watcher) {
    if (outcomes != nullptr) outcomes->clear();
    if (updateOutside != 0) {
        const StandardFloatingPointMode mode;
        for (const std::int32_t r : rooms) {
            const OutsideLightOutcome outcome =
                propagateOutsideLight(outside, project.rooms[static_cast<std::size_t>(r)]);
            if (outcomes != nullptr) outcomes->push_back(outcome);
        }
    }
    if (lightStatics == 0) {
        if (progress != nullptr) progress->roomsDone += static_cast<std::uint32_t>(rooms.size());
        if (watcher != nullptr) {
            for (std::size_t r = 0; r < rooms.size(); ++r) watcher->roomLit(r, {});
        }
        return true;
    }
    StaticLightingRun run(project, rooms, progress, watcher);
    if (run.pieceCount() > 0) workOnThreads(run, std::max(threads, 1u));
    return !run.stopped();
}

unsigned defaultLightingThreads() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace vesmarel
