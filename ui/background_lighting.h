// One OK's lighting on a thread of its own, so that the dialog's thread
// stays free to show how far it is and to take a Cancel.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

#include "lighting/light_room.h"
#include "lighting/light_rooms.h"
#include "lighting/worker_thread.h"
#include "project/format/project_format.h"

class BackgroundLighting {
public:
    // Starts lightRooms over `rooms` of `project` with the outside light
    // `outside` and `options`, on every processor. Both are the lighting's until finish()
    // has returned.
    BackgroundLighting(vesmarel::Project& project, vesmarel::OutsideLight& outside,
                       const std::vector<std::int32_t>& rooms, vesmarel::LightingOptions options);
    // Stops the lighting and waits for it, when finish() has not.
    ~BackgroundLighting();
    BackgroundLighting(const BackgroundLighting&) = delete;
    BackgroundLighting& operator=(const BackgroundLighting&) = delete;

    // Waits at most `time`; true once the lighting has ended.
    bool endedWithin(std::chrono::milliseconds time) const;
    // Asks the lighting to stop: it ends soon, with the rooms partly lit.
    void stop();
    // Waits for the end. True when every room was lit and no stop was asked
    // for; false leaves the rooms partly lit and the outside light perhaps
    // changed.
    bool finish();

    const vesmarel::LightingProgress& progress() const { return m_progress; }
    // Since the lighting started, for the time left at the pace so far.
    double seconds() const;

private:
    vesmarel::LightingProgress m_progress;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::promise<bool> m_result;
    std::future<bool> m_lit = m_result.get_future();
    std::optional<vesmarel::WorkerThread> m_thread;  // last: joined before the rest goes
};
