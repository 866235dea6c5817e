// lightRoom on generated rooms, one light kind at a time, reported as
// static-light pairs per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "lighting/light_room.h"
#include "project/loader.h"
#include "tests/builder/project_builder.h"

namespace vesmarel {
namespace {

using testing::LightSpec;
using testing::ProjectBuilder;
using testing::Random;

constexpr int kStatics = 512;
constexpr int kLights = 32;

// Lights of one type spread over a 64 x 64 area of statics, sized so that
// each lights some statics fully, some partly and misses the rest.
Project roomWithLights(std::int16_t type) {
    Random random(static_cast<std::uint64_t>(type));
    ProjectBuilder builder(1);
    auto& room = builder.room("bench").ambient(20, 30, 40);
    for (int i = 0; i < kLights; ++i) {
        LightSpec l;
        l.type = type;
        l.x = static_cast<std::uint16_t>(random.below(64));
        l.z = static_cast<std::uint16_t>(random.below(64));
        l.y = static_cast<std::uint16_t>(random.below(16 * 1024));
        l.intensity = static_cast<std::int16_t>(2048 + random.below(6144));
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
    for (int i = 0; i < kStatics; ++i) {
        room.addStatic({.kind = static_cast<std::int16_t>(i % 2 == 0 ? 0 : 16),
                        .x = static_cast<std::int16_t>(random.below(64)),
                        .z = static_cast<std::int16_t>(random.below(64)),
                        .y = static_cast<std::int16_t>(random.below(16))});
    }
    LoadedProject loaded;
    LoadReport report;
    if (decodeProject(builder.build(), loaded, report) != 0) throw std::runtime_error(report.error);
    return std::move(loaded.project);
}

void lightOneRoom(benchmark::State& state, std::int16_t type) {
    Project project = roomWithLights(type);
    for (auto _ : state) {
        lightRoom(project, 0, 1, 0);
        benchmark::DoNotOptimize(project.rooms[0].statics.data());
        benchmark::ClobberMemory();
    }
    state.counters["pairs"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kStatics * kLights, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(lightOneRoom, radial_4000, std::int16_t{0x4000});
BENCHMARK_CAPTURE(lightOneRoom, radial_6000, std::int16_t{0x6000});
BENCHMARK_CAPTURE(lightOneRoom, cone_4100, std::int16_t{0x4100});
BENCHMARK_CAPTURE(lightOneRoom, uniform_4200, std::int16_t{0x4200});
BENCHMARK_CAPTURE(lightOneRoom, not_a_light_4020, std::int16_t{0x4020});

}  // namespace
}  // namespace vesmarel

BENCHMARK_MAIN();
