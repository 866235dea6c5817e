// Lighting many rooms on several threads: a dialog's OK, or one project of
// the command line's light.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "lighting/light_room.h"
#include "lighting/outside_propagation.h"
#include "lighting/worker_thread.h"
#include "project/project_format.h"

namespace vesmarel {

// Where a lighting run is, for a progress display on another thread, and
// the request to stop it.
struct LightingProgress {
    std::atomic<std::uint32_t> roomsDone{0};       // rooms whose statics are all lit
    std::atomic<std::uint32_t> roomsToLight{0};    // of how many, as the rooms are handed over
    std::atomic<std::uint64_t> staticsDone{0};     // statics lit so far
    std::atomic<std::uint64_t> staticsToLight{0};  // of how many, as the rooms are handed over
    std::atomic<bool> stop{false};                 // set to stop the run early
};

// Lights rooms as they are handed over, each as soon as it is: the same as
// lightRoom(project, outside, r, options) for each room
// r in the order handed over. The outside light is propagated at once, room
// by room in order, on the thread that hands the rooms over; the statics
// are lit in pieces on `helpers` threads of the run's own. The colours do not
// depend on the number of threads nor on when rooms are handed over: static
// lighting neither reads nor writes what propagation uses, and a static's
// colour depends only on its own room after that room's propagation.
class RoomsLighting {
public:
    // The project's rooms must neither move nor change size from the first
    // room handed over until the run is finished.
    RoomsLighting(Project& project, OutsideLight& outside, LightingOptions options, unsigned helpers,
                  LightingProgress* progress = nullptr);
    // Stops the run if finish() was not called, and waits for its threads.
    ~RoomsLighting();
    RoomsLighting(const RoomsLighting&) = delete;
    RoomsLighting& operator=(const RoomsLighting&) = delete;

    // Room `index` (within the project) as the next room of the run.
    // Returns what the propagation did (LeftAlone without updateOutside).
    // A room handed over again is lit once, which gives the colours of
    // lighting it again; with updateOutside, it must not be handed over
    // again while it may still be lit.
    OutsideLightOutcome add(std::int32_t index);

    // No more rooms come.
    void close();

    // After close(): returns once room `index` of the project will not
    // change any more (true), or the run was stopped or failed without
    // lighting it (false), lighting the pieces left meanwhile on this thread
    // too. Rooms not handed over, and indices past the rooms, are ready at
    // once.
    bool awaitRoom(std::size_t index);

    // Closes the run, lights what is left on this thread too, and waits for
    // the rest. Returns false when stopped through the progress: the project
    // is then partly lit and the outside light may have changed, so the
    // caller restores both or discards them. Memory that ran out on any of
    // the threads stops the run and is thrown here.
    bool finish();

private:
    struct RoomWork;
    struct Piece {
        RoomWork* room;
        std::size_t from;
        std::size_t to;
    };

    void addStatics(std::size_t index);
    void startHelpers();
    void work();
    void helperWork();
    bool take(Piece& piece);
    void light(const Piece& piece);
    void roomDone(std::size_t index);
    bool stopped() const;

    Project& project_;
    OutsideLight& outside_;
    const LightingOptions options_;
    const unsigned helperCount_;
    LightingProgress* const progress_;

    std::mutex mutex_;
    std::condition_variable piecesCome_;
    std::condition_variable roomsLit_;
    std::deque<RoomWork> rooms_;         // a deque: its rooms stay where they are
    std::vector<Piece> pieces_;          // guarded by mutex_, like what follows
    std::size_t next_ = 0;               // the piece taken next
    std::vector<std::uint8_t> waiting_;  // per room of the project: handed over and not lit yet
    std::vector<bool> seen_;             // per room of the project: handed over before
    unsigned running_ = 0;               // helpers still taking pieces
    bool closed_ = false;
    std::atomic<bool> failed_{false};
    std::deque<WorkerThread> helpers_;  // last: joined before the rest goes
};

// The same as a RoomsLighting given `rooms` in order, then finished, with
// `threads` threads in all (the calling one among them); here a room may be
// named more than once, also with updateOutside: the outside light is
// propagated into every room first. Each index must be within the project.
// `outcomes` (if given) receives what the propagation did to each room of
// `rooms`.
bool lightRooms(Project& project, OutsideLight& outside, const std::vector<std::int32_t>& rooms,
                LightingOptions options, unsigned threads, LightingProgress* progress = nullptr,
                std::vector<OutsideLightOutcome>* outcomes = nullptr);

// The threads that lightRooms uses by default: one per processor.
unsigned defaultLightingThreads();

}  // namespace vesmarel
