// One OK's lighting over many rooms, on several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "lighting/outside_propagation.h"
#include "project/project_format.h"

namespace vesmarel {

// Where a lighting run is, for a progress display on another thread, and
// the request to stop it.
struct LightingProgress {
    std::atomic<std::uint32_t> roomsDone{0};       // rooms whose statics are all lit
    std::atomic<std::uint32_t> roomsToLight{0};    // of how many, once the run has counted them
    std::atomic<std::uint64_t> pairsDone{0};       // static-light pairs lit so far
    std::atomic<std::uint64_t> staticsDone{0};     // statics lit so far
    std::atomic<std::uint64_t> staticsToLight{0};  // of how many, once the run has counted them
    std::atomic<bool> stop{false};                 // set to stop the run early
};

// Lights `rooms` (each within the project) as lightRoom(project, outside, r,
// lightStatics, updateOutside) for each room r in order would, with the
// statics lit on up to `threads` threads, the calling one among them. The
// outside light is propagated first, room by room in order; then the statics
// are lit. That gives the same colours, whatever the number of threads:
// static lighting neither reads nor writes what propagation uses, and a
// static's colour depends only on its own room after that room's
// propagation. A room named more than once is lit once, which gives the
// colours of lighting it again.
//
// Returns false when stopped through the progress: the project is then
// partly lit and the outside light may have changed, so the caller restores
// both or discards them. `outcomes` (if given) receives what the propagation
// did to each room of `rooms`. Memory that runs out on any of the threads
// stops the run and is thrown here.
bool lightRooms(Project& project, OutsideLight& outside, const std::vector<std::int32_t>& rooms,
                std::int32_t lightStatics, std::int32_t updateOutside, unsigned threads,
                LightingProgress* progress = nullptr, std::vector<OutsideLightOutcome>* outcomes = nullptr);

// The threads that lightRooms uses by default: one per processor.
unsigned defaultLightingThreads();

}  // namespace vesmarel
