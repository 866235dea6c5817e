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

// Whether standard error is a terminal (a console on Windows).
bool standardErrorIsTerminal();

// Once a run has taken more than a second, shows on `terminal` one line that
// overwrites itself: rooms done and static-light pairs per second. Without a
// terminal (null) it shows nothing. The line is cleared on destruction. The
// line is shown from a thread of its own; where none can be started, or
// memory runs out there, the run goes on without it.
class ProgressLine {
public:
    ProgressLine(std::ostream* terminal, const std::string& project, const LightingProgress& progress);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void show();
    std::string text(double seconds) const;

    std::ostream* terminal_;
    std::string project_;
    const LightingProgress& progress_;
    std::chrono::steady_clock::time_point start_;
    std::size_t shownWidth_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::optional<WorkerThread> thread_;
};

}  // namespace vesmarel::cli
