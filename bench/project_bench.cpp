// Decoding, encoding and lighting a whole large project. Throughput is in
// file bytes for decoding and encoding, in static-light pairs for lighting.
#include <benchmark/benchmark.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "bench/big_project.h"
#include "lighting/light_rooms.h"
#include "project/format/loader.h"
#include "project/format/saver.h"

namespace {

using vesmarel::LoadedProject;
using vesmarel::Project;
using vesmarel::bench::LightMix;

const std::vector<std::uint8_t>& bigFile(LightMix mix = LightMix::EveryKind) {
    static const std::vector<std::uint8_t> everyKind = vesmarel::bench::bigProject(1, LightMix::EveryKind);
    static const std::vector<std::uint8_t> radialOnly = vesmarel::bench::bigProject(1, LightMix::RadialOnly);
    return mix == LightMix::EveryKind ? everyKind : radialOnly;
}

LoadedProject decoded(const std::vector<std::uint8_t>& bytes) {
    vesmarel::Expected<LoadedProject> loaded = vesmarel::decodeProject(bytes);
    if (!loaded) throw std::runtime_error(loaded.message());
    return std::move(*loaded);
}

void BM_Decode(benchmark::State& state) {
    const auto& bytes = bigFile();
    for (auto _ : state) {
        LoadedProject loaded = decoded(bytes);
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
    const LoadedProject loaded = decoded(bigFile());
    std::size_t size = 0;
    for (auto _ : state) {
        const auto bytes = vesmarel::encodeProject(loaded.project, *loaded.bulkTable, *loaded.trailer);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

// Statics times the lights that reach them (radial, cone and uniform).
double staticLightPairs(const Project& project) {
    double pairs = 0;
    for (const auto& room : project.rooms) {
        if (room.isEmptySlot()) continue;
        double lights = 0;
        for (const auto& object : room.objects) lights += vesmarel::isLight(object.type) ? 1 : 0;
        pairs += lights * static_cast<double>(room.statics.size());
    }
    return pairs;
}

// Every room with both options on, as a run of vesmarel-cli light does, on
// the argument's number of threads. Real time: the work is spread over them.
void lightProject(benchmark::State& state, LightMix mix) {
    Project project = decoded(bigFile(mix)).project;
    std::vector<std::int32_t> rooms(static_cast<std::size_t>(project.roomCount));
    std::iota(rooms.begin(), rooms.end(), 0);
    const auto threads = static_cast<unsigned>(state.range(0));
    vesmarel::OutsideLight outside;  // captured on the first run, given on every later one
    for (auto _ : state) {
        vesmarel::lightRooms(project, outside, rooms, {.lightStatics = true, .updateOutside = true}, threads);
        benchmark::ClobberMemory();
    }
    state.counters["pairs"] = benchmark::Counter(static_cast<double>(state.iterations()) * staticLightPairs(project),
                                                 benchmark::Counter::kIsRate);
}
void onOneAndTwoThreads(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK_CAPTURE(lightProject, every_kind, LightMix::EveryKind)->Apply(onOneAndTwoThreads);
BENCHMARK_CAPTURE(lightProject, radial_only, LightMix::RadialOnly)->Apply(onOneAndTwoThreads);

}  // namespace

BENCHMARK_MAIN();
