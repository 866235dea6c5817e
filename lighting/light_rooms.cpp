#include "lighting/light_rooms.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "lighting/float_environment.h"
#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"
#include "lighting/worker_thread.h"

namespace vesmarel {

namespace {

// Statics per piece of work: small enough that a room of thousands of statics
// keeps every thread busy, large enough that a piece costs far more than
// taking it.
constexpr std::size_t kPieceStatics = 1024;

// A room to light: prepared by whichever thread first takes one of its
// pieces, let go of by the one that finishes its last, so that only the
// rooms being lit hold their prepared lights.
struct RoomWork {
    Room* room = nullptr;
    std::once_flag prepared;
    std::unique_ptr<PreparedRoom> lighting;
    std::atomic<std::size_t> piecesLeft{0};
};

struct Piece {
    RoomWork* room;
    std::size_t from;
    std::size_t to;
};

// The statics of the chosen rooms, cut into pieces that the threads take in
// turn until none is left, one fails or the progress asks them to stop.
class StaticsLoop {
public:
    StaticsLoop(Project& project, const std::vector<std::int32_t>& rooms, LightingProgress* progress)
        : progress_(progress) {
        std::vector<bool> seen(project.rooms.size());
        std::uint64_t statics = 0;
        for (const std::int32_t r : rooms) {
            const auto index = static_cast<std::size_t>(r);
            // A room named again is lit once: twice would give the same
            // colours, from two threads at once.
            const std::size_t count = seen[index] ? 0 : litStaticCount(project.rooms[index]);
            seen[index] = true;
            statics += count;
            if (count == 0) continue;
            RoomWork& work = rooms_.emplace_back();
            work.room = &project.rooms[index];
            work.piecesLeft = (count + kPieceStatics - 1) / kPieceStatics;
            for (std::size_t from = 0; from < count; from += kPieceStatics)
                pieces_.push_back({&work, from, std::min(count, from + kPieceStatics)});
        }
        if (progress_ != nullptr) {
            progress_->roomsToLight += static_cast<std::uint32_t>(rooms.size());
            progress_->roomsDone += static_cast<std::uint32_t>(rooms.size() - rooms_.size());
            progress_->staticsToLight += statics;
        }
    }

    // Runs the loop on `threads` threads of its own while the calling one
    // waits, or on the calling one alone; where no thread can be started,
    // the calling one lights what is left.
    bool run(unsigned threads) {
        {
            std::deque<WorkerThread> helpers;
            const std::size_t wanted = threads > 1 ? std::min<std::size_t>(threads, pieces_.size()) : 0;
            try {
                while (helpers.size() < wanted) helpers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
            }
            if (helpers.empty()) work();
            // What a helper threw is thrown here; the others are then joined
            // as the loop goes.
            while (!helpers.empty()) {
                helpers.front().join();
                helpers.pop_front();
            }
        }
        return !stopAsked();
    }

private:
    bool stopAsked() const { return progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed); }

    // The index of the next piece; while the progress holds the run, every
    // piece after the first waits.
    std::size_t takePiece() {
        const std::size_t i = next_++;
        if (i > 0 && progress_ != nullptr) progress_->held.wait(true);
        return i;
    }

    // A failure stops the other threads too.
    void work() {
        const StandardFloatingPointMode mode;
        try {
            for (std::size_t i = takePiece(); i < pieces_.size() && !failed_ && !stopAsked(); i = takePiece())
                light(pieces_[i]);
        } catch (...) {
            failed_ = true;
            throw;
        }
    }

    void light(const Piece& piece) {
        RoomWork& work = *piece.room;
        std::call_once(work.prepared, [&work] { work.lighting = std::make_unique<PreparedRoom>(*work.room); });
        work.lighting->lightStatics(*work.room, piece.from, piece.to,
                                    progress_ != nullptr ? &progress_->staticsDone : nullptr);
        if (--work.piecesLeft == 0) {
            work.lighting.reset();
            if (progress_ != nullptr) ++progress_->roomsDone;
        }
    }

    LightingProgress* const progress_;
    std::deque<RoomWork> rooms_;  // a deque: its rooms stay where they are
    std::vector<Piece> pieces_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
};

}  // namespace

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
    if (!options.lightStatics) {
        if (progress != nullptr) {
            progress->roomsToLight += static_cast<std::uint32_t>(rooms.size());
            progress->roomsDone += static_cast<std::uint32_t>(rooms.size());
        }
        return progress == nullptr || !progress->stop;
    }
    StaticsLoop loop(project, rooms, progress);
    return loop.run(threads);
}

unsigned defaultLightingThreads() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace vesmarel
