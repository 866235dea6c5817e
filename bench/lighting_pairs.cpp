// Static-light pairs per second of the lighting, per light kind on one
// thread and for the heaviest room on several: a plain timing program that
// also runs in the Windows build, where Google Benchmark is not at hand.
// usage: vesmarel_lighting_pairs [REPETITIONS [THREADS...]]
// Each kind is timed by the processor time of its thread, as Google Benchmark
// does, so that other work on the machine disturbs it little; the heavy room
// by the time on the clock, since its work is spread over threads. Prints the
// fastest of REPETITIONS (default 5) runs of each case.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "bench/bench_rooms.h"
#include "bench/big_project.h"
#include "lighting/light_room.h"
#include "lighting/light_rooms.h"
#include "lighting/static_lighting.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of the calling thread.
double threadSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

template <typename Work>
double fastestSeconds(int repetitions, Work&& work) {
    double fastest = 0;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (i == 0 || seconds < fastest) fastest = seconds;
    }
    return fastest;
}

const char* nameOf(vesmarel::LightingInstructions instructions) {
    return vesmarel::lightingInstructionsName(instructions);
}

// Pairs per second of processor time: each kind's room lit again and again
// for at least half a second (the thread times of Windows tick in 10 to 16 ms).
void lightKinds(int repetitions) {
    struct Kind {
        const char* name;
        std::int16_t type;
    };
    constexpr Kind kKinds[] = {
        {"radial 4000", 0x4000}, {"radial 6000", 0x6000}, {"cone 4100", 0x4100}, {"uniform 4200", 0x4200}};
    constexpr double kLeastSeconds = 0.5;
    constexpr double kPairsPerRoom = double{vesmarel::bench::kBenchStatics} * vesmarel::bench::kBenchLights;
    for (vesmarel::LightingInstructions instructions : vesmarel::availableLightingInstructions()) {
        vesmarel::useLightingInstructions(instructions);
        for (const Kind& kind : kKinds) {
            vesmarel::Project project = vesmarel::bench::roomWithLights(kind.type);
            vesmarel::OutsideLight outside;
            double best = 0;
            for (int r = 0; r < repetitions; ++r) {
                const double start = threadSeconds();
                double rooms = 0;
                for (; threadSeconds() - start < kLeastSeconds; rooms += 100)
                    for (int i = 0; i < 100; ++i)
                        vesmarel::lightRoom(project, outside, 0, {.lightStatics = true, .updateOutside = false});
                best = std::max(best, rooms * kPairsPerRoom / (threadSeconds() - start));
            }
            std::printf("%-13s %-5s 1 thread   %8.1f M pairs/s\n", kind.name, nameOf(instructions), best / 1e6);
        }
    }
}

void lightHeavyRoom(int repetitions, const std::vector<unsigned>& threads) {
    const vesmarel::LightingInstructions widest = vesmarel::availableLightingInstructions().back();
    vesmarel::useLightingInstructions(widest);
    vesmarel::Project project = vesmarel::bench::decodedProject(vesmarel::bench::heavyConeRoom(1));
    const double pairs = static_cast<double>(project.rooms[0].statics.size()) * project.rooms[0].objects.size();
    vesmarel::OutsideLight outside;
    for (unsigned n : threads) {
        const double seconds = fastestSeconds(repetitions, [&project, &outside, n] {
            vesmarel::lightRooms(project, outside, {0}, {.lightStatics = true, .updateOutside = false}, n);
        });
        std::printf("heavy room    %-5s %u thread%s %8.1f M pairs/s  %.2f s\n", nameOf(widest), n, n == 1 ? " " : "s",
                    pairs / seconds / 1e6, seconds);
    }
}

int positive(const char* text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || n < 1 || n > 1000) {
        std::fprintf(stderr, "vesmarel_lighting_pairs: '%s' is not a whole number from 1 to 1000\n", text);
        std::exit(2);
    }
    return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? positive(argv[1]) : 5;
    std::vector<unsigned> threads;
    for (int i = 2; i < argc; ++i) threads.push_back(static_cast<unsigned>(positive(argv[i])));
    if (threads.empty()) threads = {1, vesmarel::defaultLightingThreads()};
    try {
        lightKinds(repetitions);
        lightHeavyRoom(std::min(repetitions, 3), threads);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesmarel_lighting_pairs: %s\n", e.what());
        return 1;
    }
    return 0;
}
