#include "lighting/light_rooms.h"

#include <algorithm>
#include <cstddef>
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

}  // namespace

// A room of the run: prepared by whichever thread first takes one of its
// pieces, let go of by the one that finishes its last, so that only the
// rooms being lit hold their prepared lights.
struct RoomsLighting::RoomWork {
    std::size_t index = 0;  // in the project
    vesmarel::Room* room = nullptr;
    std::once_flag prepared;
    std::unique_ptr<PreparedRoom> lighting;
    std::atomic<std::size_t> piecesLeft{0};
};

RoomsLighting::RoomsLighting(Project& project, OutsideLight& outside, LightingOptions options, unsigned helpers,
                             LightingProgress* progress)
    : project_(project), outside_(outside), options_(options), helperCount_(helpers), progress_(progress) {}

RoomsLighting::~RoomsLighting() {
    if (helpers_.empty()) return;
    failed_ = true;  // nothing more is wanted
    close();
    helpers_.clear();
}

OutsideLightOutcome RoomsLighting::add(std::int32_t index) {
    Room& room = project_.rooms[static_cast<std::size_t>(index)];
    OutsideLightOutcome outcome = OutsideLightOutcome::LeftAlone;
    if (options_.updateOutside) {
        const StandardFloatingPointMode mode;
        outcome = propagateOutsideLight(outside_, room);
    }
    if (progress_ != nullptr) ++progress_->roomsToLight;
    if (options_.lightStatics) {
        addStatics(static_cast<std::size_t>(index));
    } else if (progress_ != nullptr) {
        ++progress_->roomsDone;
    }
    return outcome;
}

void RoomsLighting::addStatics(std::size_t index) {
    if (seen_.empty()) {
        const std::lock_guard lock(mutex_);
        waiting_.resize(project_.rooms.size());
        seen_.resize(project_.rooms.size());
    }
    Room& room = project_.rooms[index];
    // A room handed over again is lit once: twice would give the same
    // colours, from two threads at once.
    const std::size_t statics = seen_[index] ? 0 : litStaticCount(room);
    seen_[index] = true;
    if (progress_ != nullptr) progress_->staticsToLight += statics;
    if (statics == 0) {
        if (progress_ != nullptr) ++progress_->roomsDone;
        return;
    }
    RoomWork& work = rooms_.emplace_back();
    work.index = index;
    work.room = &room;
    work.piecesLeft = (statics + kPieceStatics - 1) / kPieceStatics;
    {
        const std::lock_guard lock(mutex_);
        waiting_[index] = 1;
        for (std::size_t from = 0; from < statics; from += kPieceStatics)
            pieces_.push_back({&work, from, std::min(statics, from + kPieceStatics)});
    }
    piecesCome_.notify_all();
    startHelpers();
}

// The helpers start with the first piece: a run with nothing to light
// starts no thread. One that cannot be started leaves its share to the
// others, or to finish().
void RoomsLighting::startHelpers() {
    if (!helpers_.empty() || helperCount_ == 0) return;
    for (unsigned i = 0; i < helperCount_; ++i) {
        {
            const std::lock_guard lock(mutex_);
            ++running_;
        }
        try {
            helpers_.emplace_back([this] { helperWork(); });
        } catch (const std::system_error&) {
            const std::lock_guard lock(mutex_);
            --running_;
            break;
        }
    }
}

void RoomsLighting::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    piecesCome_.notify_all();
}

bool RoomsLighting::stopped() const {
    return failed_.load(std::memory_order_relaxed) ||
           (progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed));
}

// Takes pieces until none is left and none can come, or the run is stopped.
// A failure stops the other threads too.
void RoomsLighting::work() {
    const StandardFloatingPointMode mode;
    try {
        Piece piece{};
        while (take(piece)) light(piece);
    } catch (...) {
        failed_ = true;
        piecesCome_.notify_all();
        throw;
    }
}

// A helper's work; once it ends, a room still waiting will not be lit by it.
void RoomsLighting::helperWork() {
    struct Ended {
        RoomsLighting& run;
        ~Ended() {
            {
                const std::lock_guard lock(run.mutex_);
                --run.running_;
            }
            run.roomsLit_.notify_all();
        }
    } ended{*this};
    work();
}

bool RoomsLighting::take(Piece& piece) {
    std::unique_lock lock(mutex_);
    piecesCome_.wait(lock, [this] { return next_ < pieces_.size() || closed_ || stopped(); });
    if (next_ == pieces_.size() || stopped()) return false;
    piece = pieces_[next_++];
    return true;
}

void RoomsLighting::light(const Piece& piece) {
    RoomWork& work = *piece.room;
    std::call_once(work.prepared, [&work] { work.lighting = std::make_unique<PreparedRoom>(*work.room); });
    work.lighting->lightStatics(*work.room, piece.from, piece.to,
                                progress_ != nullptr ? &progress_->staticsDone : nullptr);
    if (--work.piecesLeft == 0) {
        work.lighting.reset();
        roomDone(work.index);
    }
}

void RoomsLighting::roomDone(std::size_t index) {
    if (progress_ != nullptr) ++progress_->roomsDone;
    {
        const std::lock_guard lock(mutex_);
        waiting_[index] = 0;
    }
    roomsLit_.notify_all();
}

bool RoomsLighting::awaitRoom(std::size_t index) {
    while (true) {
        Piece piece{};
        {
            std::unique_lock lock(mutex_);
            if (index >= waiting_.size() || waiting_[index] == 0) return true;
            if (stopped()) return false;
            if (next_ < pieces_.size()) {
                piece = pieces_[next_++];
            } else if (running_ > 0) {
                // Its last pieces are being lit by the helpers.
                roomsLit_.wait(lock);
                continue;
            } else {
                return false;
            }
        }
        // Rather than wait, this thread lights the next piece itself.
        const StandardFloatingPointMode mode;
        try {
            light(piece);
        } catch (...) {
            failed_ = true;
            piecesCome_.notify_all();
            throw;
        }
    }
}

bool RoomsLighting::finish() {
    close();
    work();
    // What a helper threw is thrown here; the others are then joined as the
    // run goes.
    while (!helpers_.empty()) {
        helpers_.front().join();
        helpers_.pop_front();
    }
    return !stopped();
}

bool lightRooms(Project& project, OutsideLight& outside, const std::vector<std::int32_t>& rooms,
                LightingOptions options, unsigned threads, LightingProgress* progress,
                std::vector<OutsideLightOutcome>* outcomes) {
    // All propagated first: a room named twice may then be lit once.
    if (outcomes != nullptr) outcomes->assign(rooms.size(), OutsideLightOutcome::LeftAlone);
    if (options.updateOutside) {
        const StandardFloatingPointMode mode;
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            const OutsideLightOutcome outcome =
                propagateOutsideLight(outside, project.rooms[static_cast<std::size_t>(rooms[i])]);
            if (outcomes != nullptr) (*outcomes)[i] = outcome;
        }
    }
    // Propagated already: the run lights the statics alone.
    const LightingOptions staticsOnly{.lightStatics = options.lightStatics, .updateOutside = false};
    RoomsLighting lighting(project, outside, staticsOnly, std::max(threads, 1u) - 1, progress);
    for (const std::int32_t r : rooms) lighting.add(r);
    return lighting.finish();
}

unsigned defaultLightingThreads() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace vesmarel
