// The lighting on generated rooms, reported as static-light pairs per second:
// one room per light kind on one thread with each instruction set, and the
// heaviest room on one thread and on several.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_rooms.h"
#include "bench/big_project.h"
#include "lighting/light_room.h"
#include "lighting/light_rooms.h"
#include "lighting/static_lighting.h"

namespace vesmarel {
namespace {

using bench::decodedProject;
using bench::kBenchLights;
using bench::kBenchStatics;
using bench::roomWithLights;

// The instruction set of the benchmark's argument; false when this processor
// lacks it.
bool useInstructions(benchmark::State& state) {
    const auto wanted = static_cast<LightingInstructions>(state.range(0));
    for (LightingInstructions available : availableLightingInstructions()) {
        if (available != wanted) continue;
        useLightingInstructions(wanted);
        state.SetLabel(lightingInstructionsName(wanted));
        return true;
    }
    state.SkipWithError("this processor lacks the instruction set");
    return false;
}

void lightOneRoom(benchmark::State& state, std::int16_t type) {
    if (!useInstructions(state)) return;
    Project project = roomWithLights(type);
    OutsideLight outside;
    for (auto _ : state) {
        lightRoom(project, outside, 0, {.lightStatics = true, .updateOutside = false});
        benchmark::DoNotOptimize(project.rooms[0].statics.data());
        benchmark::ClobberMemory();
    }
    state.counters["pairs"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBenchStatics * kBenchLights,
                                                 benchmark::Counter::kIsRate);
}

// Argument: the instruction set, Portable, Sse2, Avx then Avx512.
void eachInstructionSet(benchmark::internal::Benchmark* b) {
    b->ArgName("instructions");
    for (const auto set : {LightingInstructions::Portable, LightingInstructions::Sse2, LightingInstructions::Avx,
                           LightingInstructions::Avx512})
        b->Arg(static_cast<int>(set));
}

BENCHMARK_CAPTURE(lightOneRoom, radial_4000, std::int16_t{0x4000})->Apply(eachInstructionSet);
BENCHMARK_CAPTURE(lightOneRoom, radial_6000, std::int16_t{0x6000})->Apply(eachInstructionSet);
BENCHMARK_CAPTURE(lightOneRoom, cone_4100, std::int16_t{0x4100})->Apply(eachInstructionSet);
BENCHMARK_CAPTURE(lightOneRoom, uniform_4200, std::int16_t{0x4200})->Apply(eachInstructionSet);
BENCHMARK_CAPTURE(lightOneRoom, not_a_light_4020, std::int16_t{0x4020})->Apply(eachInstructionSet);

// 32767 statics under 32767 cone lights that reach them all, on the
// argument's number of threads, with the widest instruction set. Real time:
// the work is spread over threads.
void heavyConeRoom(benchmark::State& state) {
    useLightingInstructions(availableLightingInstructions().back());
    static const std::vector<std::uint8_t> bytes = bench::heavyConeRoom(1);
    Project project = decodedProject(bytes);
    const auto threads = static_cast<unsigned>(state.range(0));
    OutsideLight outside;
    for (auto _ : state) {
        lightRooms(project, outside, {0}, {.lightStatics = true, .updateOutside = false}, threads);
        benchmark::ClobberMemory();
    }
    const double pairs = static_cast<double>(project.rooms[0].statics.size()) * project.rooms[0].objects.size();
    state.counters["pairs"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pairs, benchmark::Counter::kIsRate);
}
BENCHMARK(heavyConeRoom)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vesmarel

BENCHMARK_MAIN();
