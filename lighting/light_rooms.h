// Lighting many rooms on several threads: a dialog's OK, or one project of
// the command line's light.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "lighting/light_room.h"
#include "lighting/outside_propagation.h"
#include "project/format/project_format.h"

namespace vesmarel {

// Where a lighting run is, for a progress display on another thread, and
// the request to stop it.
struct LightingProgress {
    std::atomic<std::uint32_t> roomsDone{0};       // rooms whose statics are all lit
    std::atomic<std::uint32_t> roomsToLight{0};    // of how many
    std::atomic<std::uint64_t> staticsDone{0};     // statics lit so far
    std::atomic<std::uint64_t> staticsToLight{0};  // of how many
    std::atomic<bool> stop{false};                 // set to stop the run early
    // Set before the run to have it wait, once its first piece of statics
    // is lit, until it is cleared (waiters are woken with notify_all): a
    // test then sees a progress display of a run under way, whatever the
    // speed of the computer.
    std::atomic<bool> held{false};
};

// The same as lightRoom(project, outside, r, options) for each room r of
// `rooms` in turn, on `threads` threads. The outside light is first
// propagated into every room, in order, on the calling thread; then the
// statics are lit in pieces by one parallel loop, whose threads live only as
// long as it (with one thread, the calling one lights them). The colours do not depend on
// the number of threads: static lighting neither reads nor writes what
// propagation uses, and a static's colour depends only on its own room after
// that room's propagation. A room may be named more than once; its statics
// are lit once. Each index must be within the project.
//
// `outcomes` (if given) receives what the propagation did to each room of
// `rooms`. Returns false when stopped through the progress: the project is
// then partly lit and the outside light may have changed, so the caller
// restores both or discards them. Memory that runs out on any of the threads
// stops the loop and is thrown here.
bool lightRooms(Project& project, OutsideLight& outside, const std::vector<std::int32_t>& rooms,
                LightingOptions options, unsigned threads, LightingProgress* progress = nullptr,
                std::vector<OutsideLightOutcome>* outcomes = nullptr);

// The threads that lightRooms uses by default: one per processor.
unsigned defaultLightingThreads();

}  // namespace vesmarel
