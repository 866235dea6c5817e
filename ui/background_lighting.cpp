/*
 * Runs lightRooms on a worker thread and passes its result or exception through a promise to
 * finish, while endedWithin polls and stop sets the shared stop flag.
 */
#include "ui/background_lighting.h"

#include <system_error>

BackgroundLighting::BackgroundLighting(vesmarel::Project& project, vesmarel::OutsideLight& outside,
                                       const std::vector<std::int32_t>& rooms, vesmarel::LightingOptions options) {
    // Copies rooms and options, so the closure outlives the caller's vector.
    const auto light = [this, &project, &outside, rooms, options] {
        try {
            m_result.set_value(vesmarel::lightRooms(project, outside, rooms, options,
                                                    vesmarel::defaultLightingThreads(), &m_progress));
        } catch (...) {
            m_result.set_exception(std::current_exception());
        }
    };
    try {
        m_thread.emplace(light);
    } catch (const std::system_error&) {
        // No thread to be had: the lighting runs here, as it would without one.
        light();
    }
}

BackgroundLighting::~BackgroundLighting() {
    // finish's get() invalidates the future, so after finish nothing is stopped or awaited.
    if (!m_lit.valid()) return;
    stop();
    m_lit.wait();
}

bool BackgroundLighting::endedWithin(std::chrono::milliseconds time) const {
    return m_lit.wait_for(time) == std::future_status::ready;
}

double BackgroundLighting::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void BackgroundLighting::stop() { m_progress.stop = true; }

// get rethrows an exception from lightRooms, and a stop makes the result false.
bool BackgroundLighting::finish() { return m_lit.get() && !m_progress.stop; }
