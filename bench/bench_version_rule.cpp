// The version rule on an ordinary version ("1.1.3", the baseline) against versions whose tail
// behind the second dot is long: the rule reads only the first two parts, so the cost and the
// heap allocations must not grow with the tail. Reports allocations per call.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/AllocationCounter.h"
#include "framework/boot/Main.h"

static void Run(benchmark::State& state, const std::string& offered) {
    const std::string app = "1.1.0";
    long before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(framework::NeedsNewerApplication(offered, app));
    state.counters["allocs_per_call"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

static void BM_Baseline_ShortVersion(benchmark::State& state) { Run(state, "1.1.3"); }
BENCHMARK(BM_Baseline_ShortVersion);

// "1.1" followed by `range(0)` bytes of ".9" parts.
static void BM_LongTail(benchmark::State& state) {
    std::string offered = "1.1";
    while (offered.size() < static_cast<std::size_t>(state.range(0))) offered += ".9";
    Run(state, offered);
}
BENCHMARK(BM_LongTail)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK_MAIN();
