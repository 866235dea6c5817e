#include "lighting/light_rooms.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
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

// A room of the run: prepared by whichever thread first takes one of its
// pieces, let go of by the one that finishes its last.
struct RoomWork {
    std::size_t run = 0;  // its position among the rooms added
    Room* room = nullptr;
    std::once_flag prepared;
    std::unique_ptr<PreparedRoom> lighting;
    std::atomic<std::size_t> piecesLeft{0};
    std::vector<std::vector<StaticColourChange>> changed;  // per piece, for a watcher
};

struct Piece {
    RoomWork* work;
    std::size_t from;
    std::size_t to;
    std::size_t ordinal;  // among its room's pieces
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

}  // namespace

// The static lighting of a run: rooms come in pieces of statics, which the
// threads take in order as they are added.
class RoomsLighting::Statics {
public:
    Statics(std::size_t projectRooms, unsigned threads, LightingProgress* progress, LightingWatcher* watcher)
        : seen_(projectRooms), threads_(std::max(threads, 1u)), progress_(progress), watcher_(watcher) {}

    ~Statics() {
        close();
        joinHelpers();
    }

    void add(std::size_t run, std::size_t index, Room& room) {
        RoomWork& work = rooms_.emplace_back();
        work.run = run;
        work.room = &room;
        // A room added twice is lit once: twice would give the same colours,
        // from two threads at once.
        const std::size_t statics = seen_[index] ? 0 : litStaticCount(room);
        seen_[index] = true;
        const std::size_t pieces = (statics + kPieceStatics - 1) / kPieceStatics;
        work.piecesLeft = pieces;
        if (watcher_ != nullptr) work.changed.resize(pieces);
        if (progress_ != nullptr) progress_->staticsToLight += statics;
        if (pieces == 0) {
            roomDone(work);
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            for (std::size_t k = 0; k < pieces; ++k)
                pieces_.push_back({&work, k * kPieceStatics, std::min(statics, (k + 1) * kPieceStatics), k});
        }
        more_.notify_all();
        startHelpers();
    }

    // No more rooms: the threads end once every piece is taken.
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        more_.notify_all();
    }

    // Takes pieces until none is left and none can come, or a stop is asked for.
    void work() {
        const StandardFloatingPointMode mode;
        Piece piece{};
        while (take(piece)) light(piece);
    }

    void joinHelpers() {
        for (std::thread& t : helpers_) t.join();
        helpers_.clear();
    }

    bool stopped() const { return progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed); }

private:
    // The helpers start with the first piece: a run with nothing to light
    // starts no thread. One that cannot be started leaves its share to the
    // others.
    void startHelpers() {
        if (helpersStarted_) return;
        helpersStarted_ = true;
        for (unsigned i = 1; i < threads_; ++i) {
            try {
                helpers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    bool take(Piece& piece) {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [this] { return next_ < pieces_.size() || closed_ || stopped(); });
        if (next_ == pieces_.size() || stopped()) return false;
        piece = pieces_[next_++];
        return true;
    }

    void light(const Piece& piece) {
        RoomWork& work = *piece.work;
        std::call_once(work.prepared, [&work] { work.lighting = std::make_unique<PreparedRoom>(*work.room); });
        work.lighting->lightStatics(*work.room, piece.from, piece.to,
                                    watcher_ != nullptr ? &work.changed[piece.ordinal] : nullptr);
        if (progress_ != nullptr) {
            progress_->pairsDone += (piece.to - piece.from) * work.lighting->lightCount();
            progress_->staticsDone += piece.to - piece.from;
        }
        if (--work.piecesLeft == 0) {
            work.lighting.reset();
            roomDone(work);
        }
    }

    void roomDone(RoomWork& work) {
        if (progress_ != nullptr) ++progress_->roomsDone;
        if (watcher_ != nullptr) watcher_->roomLit(work.run, joined(work.changed));
    }

    std::vector<bool> seen_;      // per room of the project, on the adding thread only
    std::deque<RoomWork> rooms_;  // on the adding thread; grows at the end only, so that its rooms never move
    std::vector<Piece> pieces_;   // guarded by mutex_, like what follows
    std::size_t next_ = 0;
    bool closed_ = false;
    std::mutex mutex_;
    std::condition_variable more_;
    const unsigned threads_;
    bool helpersStarted_ = false;
    std::vector<std::thread> helpers_;
    LightingProgress* progress_;
    LightingWatcher* watcher_;
};

RoomsLighting::RoomsLighting(Project& project, OutsideLight& outside, std::int32_t lightStatics,
                             std::int32_t updateOutside, unsigned threads, LightingProgress* progress,
                             LightingWatcher* watcher)
    : project_(project), outside_(outside), updateOutside_(updateOutside), progress_(progress), watcher_(watcher) {
    if (lightStatics != 0) statics_ = std::make_unique<Statics>(project.rooms.size(), threads, progress, watcher);
}

RoomsLighting::~RoomsLighting() = default;

OutsideLightOutcome RoomsLighting::add(std::int32_t index) {
    const std::size_t run = added_++;
    if (progress_ != nullptr) ++progress_->roomsToLight;
    Room& room = project_.rooms[static_cast<std::size_t>(index)];
    OutsideLightOutcome outcome = OutsideLightOutcome::LeftAlone;
    if (updateOutside_ != 0) {
        const StandardFloatingPointMode mode;
        outcome = propagateOutsideLight(outside_, room);
    }
    if (statics_) {
        statics_->add(run, static_cast<std::size_t>(index), room);
    } else {
        if (progress_ != nullptr) ++progress_->roomsDone;
        if (watcher_ != nullptr) watcher_->roomLit(run, {});
    }
    return outcome;
}

bool RoomsLighting::finish() {
    if (!statics_) return true;
    statics_->close();
    statics_->work();
    statics_->joinHelpers();
    return !statics_->stopped();
}

bool lightRooms(Project& project, OutsideLight& outside, const std::vector<std::int32_t>& rooms,
                std::int32_t lightStatics, std::int32_t updateOutside, unsigned threads, LightingProgress* progress) {
    // All propagated first: a room named twice may then be lit once.
    if (updateOutside != 0) {
        const StandardFloatingPointMode mode;
        for (const std::int32_t r : rooms) propagateOutsideLight(outside, project.rooms[static_cast<std::size_t>(r)]);
    }
    RoomsLighting lighting(project, outside, lightStatics, 0, threads, progress);
    for (const std::int32_t r : rooms) lighting.add(r);
    return lighting.finish();
}

unsigned defaultLightingThreads() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace vesmarel
