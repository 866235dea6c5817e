// A long light run on a terminal: the progress line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "lighting/light_rooms.h"
#include "lighting/worker_thread.h"

namespace vesmarel::cli {

// What the progress line says after `seconds` of a run that `label` names:
// "Heavy: 41 % of 32,767 statics, about 6 s left"; with several rooms, which
// room is being lit too ("'castle.prj': room 3 of 12, 41 % of ...").
std::string progressText(const std::string& label, const LightingProgress& progress, double seconds);

// Once a run has taken more than a second, shows on `terminal` one line that
// overwrites itself: the share of the statics lit and the time left. Without
// a terminal (null) it shows nothing. The line is cleared on destruction. The
// line is shown from a thread of its own; where none can be started, or
// memory runs out there, the run goes on without it.
class ProgressLine {
public:
    // With VESMAREL_HOLD_LIGHTING_FOR_PROGRESS in the environment (tests
    // set it), the lighting waits after its first piece until the line has
    // been shown, or for ever where none is.
    ProgressLine(std::ostream* terminal, const std::string& project, LightingProgress& progress);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Clears the line for good, so that what follows starts on a line of
    // its own.
    void end();

    // A room handed over to the lighting: a run of one room is named after
    // it, a run of several after the project.
    void roomHandedOver(const std::string& name);

private:
    void show();
    void releaseTheLighting();
    std::string label();

    std::ostream* terminal_;
    std::string project_;
    std::mutex roomsMutex_;
    std::string firstRoom_;  // guarded by roomsMutex_, like roomsHandedOver_
    std::size_t roomsHandedOver_ = 0;
    LightingProgress& progress_;
    std::chrono::steady_clock::time_point start_;
    std::size_t shownWidth_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::optional<WorkerThread> thread_;
};

}  // namespace vesmarel::cli
