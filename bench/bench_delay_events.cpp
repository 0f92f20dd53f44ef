// DelayEvents::Update over 10,000 pending logic-update events with none due, against a bare loop
// that subtracts the step from 10,000 doubles. Reports ns per event and heap allocations per pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/AllocationCounter.h"
#include "framework/events/DelayEvents.h"

constexpr int kEvents = 10000;

// The step is read from a volatile so the compiler cannot fold it. (benchmark::DoNotOptimize on
// a float lvalue let g++ 12 hand garbage to the code under test: steps of 1e22 that fired every
// event at once.)
static volatile float g_step = 0.016f;

static void BM_BareLoop(benchmark::State& state) {
    std::vector<double> delays(kEvents, 1e9);
    for (auto _ : state) {
        const float step = g_step;
        for (double& d : delays) d -= step;
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_event"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kEvents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMicrosecond);

static void BM_DelayEventsUpdate(benchmark::State& state) {
    framework::DelayEvents::RemoveAll();
    for (int i = 0; i < kEvents; ++i) framework::DelayEvents::Add([] {}, 1e9, true, {}, i % 4 == 0);
    state.counters["pending"] = static_cast<double>(framework::DelayEvents::Count());
    long before = g_allocations.load();
    for (auto _ : state) {
        const float step = g_step;
        framework::DelayEvents::Update(step, step);
        benchmark::ClobberMemory();
    }
    const long allocations = g_allocations.load() - before;
    state.counters["allocs_per_pass"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["pending_after"] = static_cast<double>(framework::DelayEvents::Count());
    state.counters["ns_per_event"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kEvents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    framework::DelayEvents::RemoveAll();
}
BENCHMARK(BM_DelayEventsUpdate)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
