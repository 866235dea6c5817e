#include "ui/background_lighting.h"

#include <system_error>

BackgroundLighting::BackgroundLighting(vesmarel::Project& project, vesmarel::OutsideLight& outside,
                                       const std::vector<std::int32_t>& rooms, int lightStatics, int updateOutside)
    : m_roomCount(rooms.size()) {
    const auto light = [this, &project, &outside, rooms, lightStatics, updateOutside] {
        return vesmarel::lightRooms(project, outside, rooms, lightStatics, updateOutside,
                                    vesmarel::defaultLightingThreads(), &m_progress);
    };
    try {
        m_lit = std::async(std::launch::async, light);
    } catch (const std::system_error&) {
        // No thread to be had: the lighting runs here, as it would without one.
        std::promise<bool> lit;
        lit.set_value(light());
        m_lit = lit.get_future();
    }
}

BackgroundLighting::~BackgroundLighting() {
    if (!m_lit.valid()) return;
    stop();
    m_lit.wait();
}

bool BackgroundLighting::endedWithin(std::chrono::milliseconds time) const {
    return m_lit.wait_for(time) == std::future_status::ready;
}

void BackgroundLighting::stop() { m_progress.stop = true; }

bool BackgroundLighting::finish() { return m_lit.get() && !m_progress.stop; }
