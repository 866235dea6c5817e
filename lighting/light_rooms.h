// One OK's lighting over many rooms, on several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "lighting/outside_propagation.h"
#include "lighting/static_lighting.h"
#include "project/project_format.h"

namespace vesmarel {

// Where a lighting run is, for a progress display on another thread, and
// the request to stop it.
struct LightingProgress {
    std::atomic<std::uint32_t> roomsDone{0};       // rooms whose statics are all lit
    std::atomic<std::uint64_t> pairsDone{0};       // static-light pairs lit so far
    std::atomic<std::uint64_t> staticsDone{0};     // statics lit so far
    std::atomic<std::uint64_t> staticsToLight{0};  // of how many, once the run has counted them
    std::atomic<bool> stop{false};                 // set to stop the run early
};

// Follows a run room by room, so that a room can be used as soon as it is
// lit. Called from the lighting threads, several at once.
class LightingWatcher {
public:
    // Room `run` of the run (its position in `rooms`) is lit: its outside
    // light propagated and its statics recoloured. `changed` lists the statics
    // whose colour changed, in order. A room with nothing to recolour (an
    // empty slot, one without statics, one named a second time) is told at
    // the start of the static lighting; no room is told after a stop.
    virtual void roomLit(std::size_t run, std::vector<StaticColourChange> changed) = 0;

protected:
    ~LightingWatcher() = default;
};

// The same as lightRoom(project, outside, r, lightStatics, updateOutside) for
// each r of `rooms` in order, with the statics lit on up to `threads` threads. The
// colours do not depend on the number of threads: the outside light is
// propagated first, room by room in order, and static lighting neither reads
// nor writes what propagation uses, while a static's colour depends only on
// its own room after that room's propagation. Returns false when stopped
// through `progress`: the project is then partly lit and `outside` may
// have changed, so the caller restores both or discards them. `outcomes` (if
// given) receives what the propagation did to each room of `rooms`; it stays
// empty when updateOutside is zero. `watcher` (if given) is told of each
// room as soon as it is lit.
// Each index must be within the project; one named twice is lit once, which
// gives the colours of lighting it twice.
bool lightRooms(Project& project, OutsideLight& outside, const std::vector<std::int32_t>& rooms,
                std::int32_t lightStatics, std::int32_t updateOutside, unsigned threads,
                LightingProgress* progress = nullptr, std::vector<OutsideLightOutcome>* outcomes = nullptr,
                LightingWatcher* watcher = nullptr);

// The threads that lightRooms uses by default: one per processor.
unsigned defaultLightingThreads();

}  // namespace vesmarel
