/*
 * Builds the small lighting rooms that both benchmark programs time, through the project builder's
 * file image and the loader, so each benchmark lights a Project decoded the same way a real file
 * is. roomWithLights draws every position, strength and colour from a generator seeded with the
 * light code, so each kind gets the same room on every run.
 */
#include "bench/bench_rooms.h"

#include <stdexcept>
#include <utility>

#include "builder/project_builder.h"
#include "project/format/loader.h"

namespace vesmarel::bench {

using build::LightSpec;
using build::ProjectBuilder;
using build::Random;

Project decodedProject(const std::vector<std::uint8_t>& bytes) {
    Expected<LoadedProject> loaded = decodeProject(bytes);
    // Any decode failure becomes a std::runtime_error carrying the loader's message, so callers
    // need no Expected handling.
    if (!loaded) throw std::runtime_error(loaded.message());
    return std::move(loaded->project);
}

Project roomWithLights(std::int16_t type) {
    // Seeding with the code keeps a kind's layout fixed across runs while giving each kind a
    // different layout.
    Random random(static_cast<std::uint64_t>(type));
    ProjectBuilder builder(1);
    auto& room = builder.room("bench").ambient(20, 30, 40);
    for (int i = 0; i < kBenchLights; ++i) {
        LightSpec l;
        l.type = type;
        l.x = static_cast<std::uint16_t>(random.below(64));
        l.z = static_cast<std::uint16_t>(random.below(64));
        l.y = static_cast<std::uint16_t>(random.below(16 * 1024));
        l.intensity = static_cast<std::int16_t>(2048 + random.below(6144));
        // Only the cone code gets angles and separate ranges. Every other code gets inner and
        // outer distances of 8 and 24 units of 1024.
        if (type == 0x4100) {
            l.inner = 10;
            l.outer = 30;
            l.pitch = static_cast<float>(random.below(360));
            l.yaw = static_cast<float>(random.below(360));
            l.innerRange = 10 * 1024;
            l.outerRange = 30 * 1024;
        } else {
            l.inner = 8 * 1024;
            l.outer = 24 * 1024;
        }
        l.colour = {random.byte(), random.byte(), random.byte()};
        room.addLight(l);
    }
    for (int i = 0; i < kBenchStatics; ++i) {
        // Even indices get kind 0 and odd ones kind 16, which the builder writes with 10 extra
        // bytes per static.
        room.addStatic({.kind = static_cast<std::int16_t>(i % 2 == 0 ? 0 : 16),
                        .x = static_cast<std::int16_t>(random.below(64)),
                        .z = static_cast<std::int16_t>(random.below(64)),
                        .y = static_cast<std::int16_t>(random.below(16))});
    }
    // Encoding and then decoding makes the room pass through the loader, not straight from the
    // builder's specs.
    return decodedProject(builder.build());
}

}  // namespace vesmarel::bench
