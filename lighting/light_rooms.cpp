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

// A room of the run: prepared by whichever thread first takes one of its
// pieces, let go of by the one that finishes its last, so that only the
// rooms being lit hold their prepared lights.
struct RoomWork {
    Room* room = nullptr;
    std::once_flag prepared;
    std::unique_ptr<PreparedRoom> lighting;
    std::atomic<std::size_t> piecesLeft{0};
};

struct Piece {
    RoomWork* work;
    std::size_t from;
    std::size_t to;
};

// The static lighting of a run: its rooms' statics in pieces, which the
// threads take in order.
class StaticsRun {
public:
    StaticsRun(Project& project, const std::vector<std::int32_t>& rooms, LightingProgress* progress)
        : progress_(progress) {
        std::vector<bool> seen(project.rooms.size());
        for (const std::int32_t r : rooms) {
            const auto index = static_cast<std::size_t>(r);
            if (seen[index]) continue;
            seen[index] = true;
            addRoom(project.rooms[index]);
        }
    }

    // Lights every piece, on up to `threads` threads with this one. One that
    // cannot be started leaves its share to the others.
    void run(unsigned threads) {
        std::deque<WorkerThread> helpers;
        const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), pieces_.size());
        for (std::size_t i = 1; i < wanted; ++i) {
            try {
                helpers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
        for (WorkerThread& helper : helpers) helper.join();
    }

    bool stopped() const {
        return failed_.load(std::memory_order_relaxed) ||
               (progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed));
    }

private:
    void addRoom(Room& room) {
        const std::size_t statics = litStaticCount(room);
        if (progress_ != nullptr) {
            ++progress_->roomsToLight;
            progress_->staticsToLight += statics;
        }
        if (statics == 0) {
            roomDone();
            return;
        }
        RoomWork& work = rooms_.emplace_back();
        work.room = &room;
        work.piecesLeft = (statics + kPieceStatics - 1) / kPieceStatics;
        for (std::size_t from = 0; from < statics; from += kPieceStatics)
            pieces_.push_back({&work, from, std::min(statics, from + kPieceStatics)});
    }

    // Takes pieces until none is left or the run is stopped; a failure stops
    // the other threads too.
    void work() {
        const StandardFloatingPointMode mode;
        try {
            for (std::size_t i = next_++; i < pieces_.size() && !stopped(); i = next_++) light(pieces_[i]);
        } catch (...) {
            failed_ = true;
            throw;
        }
    }

    void light(const Piece& piece) {
        RoomWork& work = *piece.work;
        std::call_once(work.prepared, [&work] { work.lighting = std::make_unique<PreparedRoom>(*work.room); });
        work.lighting->lightStatics(*work.room, piece.from, piece.to);
        if (progress_ != nullptr) {
            progress_->pairsDone += (piece.to - piece.from) * work.lighting->lightCount();
            progress_->staticsDone += piece.to - piece.from;
        }
        if (--work.piecesLeft == 0) {
            work.lighting.reset();
            roomDone();
        }
    }

    void roomDone() {
        if (progress_ != nullptr) ++progress_->roomsDone;
    }

    LightingProgress* const progress_;
    std::deque<RoomWork> rooms_;  // a deque: its rooms stay where they are
    std::vector<Piece> pieces_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
};

}  // namespace

bool lightRooms(Project& project, OutsideLight& outside, const std::vector<std::int32_t>& rooms,
                std::int32_t lightStatics, std::int32_t updateOutside, unsigned threads, LightingProgress* progress,
                std::vector<OutsideLightOutcome>* outcomes) {
    if (outcomes != nullptr) outcomes->assign(rooms.size(), OutsideLightOutcome::LeftAlone);
    if (updateOutside != 0) {
        const StandardFloatingPointMode mode;
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            const OutsideLightOutcome outcome =
                propagateOutsideLight(outside, project.rooms[static_cast<std::size_t>(rooms[i])]);
            if (outcomes != nullptr) (*outcomes)[i] = outcome;
        }
    }
    if (lightStatics == 0) {
        if (progress != nullptr)
            progress->roomsDone = progress->roomsToLight = static_cast<std::uint32_t>(rooms.size());
        return true;
    }
    StaticsRun statics(project, rooms, progress);
    statics.run(threads);
    return !statics.stopped();
}

unsigned defaultLightingThreads() { return std::max(std::thread::hardware_concurrency(), 1u); }

}  // namespace vesmarel
