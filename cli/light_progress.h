// A long light run on a terminal: the progress line, and Ctrl-C, which stops
// the lighting so that nothing is written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "lighting/light_rooms.h"

namespace vesmarel::cli {

// Whether standard error is a terminal (a console on Windows).
bool standardErrorIsTerminal();

// While it lives, an interrupt (Ctrl-C) sets interruptRequested() and stops
// the lighting that a LightingInterruptible is following. The previous
// handling comes back on destruction.
class InterruptStopsLighting {
public:
    InterruptStopsLighting();
    ~InterruptStopsLighting();
    InterruptStopsLighting(const InterruptStopsLighting&) = delete;
    InterruptStopsLighting& operator=(const InterruptStopsLighting&) = delete;

    static bool interruptRequested();
};

// Makes `progress` the lighting that an interrupt stops, for its lifetime.
class LightingInterruptible {
public:
    explicit LightingInterruptible(LightingProgress& progress);
    ~LightingInterruptible();
    LightingInterruptible(const LightingInterruptible&) = delete;
    LightingInterruptible& operator=(const LightingInterruptible&) = delete;
};

// Once a run has taken more than a second, shows on `terminal` one line that
// overwrites itself: rooms done and static-light pairs per second. Without a
// terminal (null) it shows nothing. The line is cleared on destruction.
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
    std::thread thread_;
};

}  // namespace vesmarel::cli
