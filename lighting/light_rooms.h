// One OK's lighting over many rooms, on several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"
#include "project/project_format.h"

namespace vesmarel {

// Where a lighting run is, for a progress display on another thread, and
// the request to stop it.
struct LightingProgress {
    std::atomic<std::uint32_t> roomsDone{0};       // rooms whose statics are all lit
    std::atomic<std::uint32_t> roomsToLight{0};    // of how many, as the rooms are handed over
    std::atomic<std::uint64_t> pairsDone{0};       // static-light pairs lit so far
    std::atomic<std::uint64_t> staticsDone{0};     // statics lit so far
    std::atomic<std::uint64_t> staticsToLight{0};  // of how many, once the run has counted them
    std::atomic<bool> stop{false};                 // set to stop the run early
};

// Follows a run room by room, so that a room can be used as soon as it is
// lit. Called from the lighting threads, several at once.
class LightingWatcher {
public:
    // Room `run` of the run (its position among the rooms added) is lit: its
    // outside light propagated and its statics recoloured. `changed` lists
    // the statics whose colour changed, in order. A room with nothing to
    // recolour (an empty slot, one without statics, one added a second time)
    // is told as it is added; no room is told after a stop.
    virtual void roomLit(std::size_t run, std::vector<StaticColourChange> changed) = 0;

protected:
    ~LightingWatcher() = default;
};

// Lights rooms as they are added, each as soon as it is: the same as
// lightRoom(project, outside, r, lightStatics, updateOutside) for each room r
// in the order added, with the statics lit on up to `threads` threads (the
// adding one among them once it calls finish()). The colours do not depend
// on the number of threads nor on when rooms are added: the outside light is
// propagated at once, room by room in order, and static lighting neither
// reads nor writes what propagation uses, while a static's colour depends
// only on its own room after that room's propagation.
class RoomsLighting {
public:
    RoomsLighting(Project& project, OutsideLight& outside, std::int32_t lightStatics, std::int32_t updateOutside,
                  unsigned threads, LightingProgress* progress = nullptr, LightingWatcher* watcher = nullptr);
    // Finishes the run if finish() was not called.
    ~RoomsLighting();
    RoomsLighting(const RoomsLighting&) = delete;
    RoomsLighting& operator=(const RoomsLighting&) = delete;

    // Room `index` (within the project, whose rooms must neither move nor
    // change size until the run is finished) as the next room of the run:
    // its outside light is propagated here, on the calling thread, and its
    // statics are lit on the run's threads. Returns what the propagation did
    // (LeftAlone when updateOutside is zero). Without updateOutside a room
    // may be added twice, and is lit once, which gives the colours of
    // lighting it twice; with it, propagating into a room being lit would
    // race with its lighting, so each room may be added once.
    OutsideLightOutcome add(std::int32_t index);

    // Lights what is left, on this thread too, and waits for the rest.
    // Returns false when stopped through the progress: the project is then
    // partly lit and the outside light may have changed, so the caller
    // restores both or discards them.
    bool finish();

private:
    class Statics;
    Project& project_;
    OutsideLight& outside_;
    const std::int32_t updateOutside_;
    LightingProgress* const progress_;
    LightingWatcher* const watcher_;
    std::unique_ptr<Statics> statics_;  // null when statics are not lit
    std::size_t added_ = 0;
};

// The same as a RoomsLighting given `rooms` in order, then finished; here a
// room may be named more than once, also with updateOutside: the outside
// light is propagated into every room first. Each index must be within the
// project.
bool lightRooms(Project& project, OutsideLight& outside, const std::vector<std::int32_t>& rooms,
                std::int32_t lightStatics, std::int32_t updateOutside, unsigned threads,
                LightingProgress* progress = nullptr);

// The threads that lightRooms uses by default: one per processor.
unsigned defaultLightingThreads();

}  // namespace vesmarel
