// The tween engine against bare loops doing the same work:
//  - one frame of 10,000 running float tweens with an out-quad ease, against a loop that advances
//    10,000 times, evaluates the same ease function and writes the same floats;
//  - starting and completing 10,000 tweens, against a loop that writes the 10,000 end values and
//    runs a completion callback for each.
// Both report ns per tween and heap allocations per pass (0 expected once the pool is warm).
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "bench/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/tween/Tween.h"

using namespace engine;

constexpr int kTweens = 10000;

// Read from a volatile so the compiler cannot fold the step (see bench_delay_events).
static volatile float g_step = 0.016f;

static void PerTween(benchmark::State& state, long allocations) {
    state.counters["allocs_per_pass"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["ns_per_tween"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kTweens, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

static void BM_BareEaseLoop(benchmark::State& state) {
    std::vector<float> values(kTweens), elapsed(kTweens, 0), start(kTweens, 0), end(kTweens, 1);
    std::vector<float*> out(kTweens);
    for (int i = 0; i < kTweens; ++i) out[i] = &values[i];
    const float duration = 1e9f;
    long before = g_allocations.load();
    for (auto _ : state) {
        const float step = g_step;
        for (int i = 0; i < kTweens; ++i) {
            elapsed[i] += step;
            float e = EaseValue(Ease::OutQuad, elapsed[i] / duration);
            *out[i] = start[i] + (end[i] - start[i]) * e;
        }
        benchmark::ClobberMemory();
    }
    PerTween(state, g_allocations.load() - before);
}
BENCHMARK(BM_BareEaseLoop)->Unit(benchmark::kMicrosecond);

static void BM_TweenUpdate(benchmark::State& state) {
    Tweens::KillAll();
    std::vector<float> values(kTweens);
    for (auto& v : values) Tweens::To(v, 1, 1e9f).SetEase(Ease::OutQuad);
    long before = g_allocations.load();
    for (auto _ : state) {
        const float step = g_step;
        Tweens::Update(step, step);
        benchmark::ClobberMemory();
    }
    PerTween(state, g_allocations.load() - before);
    state.counters["active_after"] = Tweens::ActiveCount();
    Tweens::KillAll();
}
BENCHMARK(BM_TweenUpdate)->Unit(benchmark::kMicrosecond);

// The same tweens driven through whole frames of the frame loop (an empty scene).
static void BM_TweenUpdateThroughFrameLoop(benchmark::State& state) {
    Tweens::KillAll();
    std::vector<float> values(kTweens);
    for (auto& v : values) Tweens::To(v, 1, 1e9f).SetEase(Ease::OutQuad);
    long before = g_allocations.load();
    for (auto _ : state) {
        FrameLoop::Step(g_step);
        benchmark::ClobberMemory();
    }
    PerTween(state, g_allocations.load() - before);
    Tweens::KillAll();
}
BENCHMARK(BM_TweenUpdateThroughFrameLoop)->Unit(benchmark::kMicrosecond);

static void BM_BareStartComplete(benchmark::State& state) {
    std::vector<float> values(kTweens);
    int completions = 0;
    std::function<void()> onComplete = [&completions] { ++completions; };
    long before = g_allocations.load();
    for (auto _ : state) {
        for (auto& v : values) {
            v = 1;
            onComplete();
        }
        benchmark::ClobberMemory();
    }
    PerTween(state, g_allocations.load() - before);
    benchmark::DoNotOptimize(completions);
}
BENCHMARK(BM_BareStartComplete)->Unit(benchmark::kMicrosecond);

static void BM_TweenStartComplete(benchmark::State& state) {
    Tweens::KillAll();
    std::vector<float> values(kTweens);
    int completions = 0;
    auto pass = [&] {
        for (auto& v : values) Tweens::To(v, 1, 0.5f).SetEase(Ease::OutQuad).OnComplete([&completions] { ++completions; });
        Tweens::CompleteAll();
    };
    pass();  // warms the pool and the lists
    long before = g_allocations.load();
    for (auto _ : state) {
        pass();
        benchmark::ClobberMemory();
    }
    PerTween(state, g_allocations.load() - before);
    state.counters["pool"] = static_cast<double>(Tweens::PoolSize());
    benchmark::DoNotOptimize(completions);
}
BENCHMARK(BM_TweenStartComplete)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
