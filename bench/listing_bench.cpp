// Formatting light's listing of what changed, for the static-heavy project
// whose every static changes colour: lines (and bytes) of text per second of
// one core, into one reused piece of memory.
#include <benchmark/benchmark.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "bench/big_project.h"
#include "cli/output/change_listing.h"
#include "cli/pipeline/light_run.h"
#include "project/format/loader.h"

namespace {

using vesmarel::cli::LightReport;

// The report of lighting every room of a generated static-heavy project.
const LightReport& staticHeavyReport() {
    static const LightReport report = [] {
        const auto bytes = vesmarel::bench::shapedProject(1, vesmarel::bench::ProjectShape::StaticHeavy);
        vesmarel::Expected<vesmarel::LoadedProject> loaded = vesmarel::decodeProject(bytes);
        if (!loaded) throw std::runtime_error(loaded.message());
        std::vector<std::int32_t> rooms(loaded->project.rooms.size());
        std::iota(rooms.begin(), rooms.end(), 0);
        return vesmarel::cli::lightAndReport(loaded->project, rooms, {.lightStatics = true, .updateOutside = false});
    }();
    return report;
}

void formatListing(benchmark::State& state) {
    const LightReport& report = staticHeavyReport();
    std::size_t bytes = 0;
    for (auto _ : state) {
        vesmarel::cli::TextPieces text(vesmarel::cli::kListingPieceBytes, [&bytes](vesmarel::cli::TextPiece& piece) {
            bytes += piece.size;
            return true;
        });
        vesmarel::cli::formatLightChanges("'static-heavy.prj':\n", report, text);
    }
    const auto lines = static_cast<std::int64_t>(report.rooms.size() + report.staticsChanged());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(formatListing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
