// DebugLogger with the switch off against the cheapest call that takes the same arguments: an
// empty function the compiler may not inline. The goal is that the logger costs no more.
#include <string>

#include <benchmark/benchmark.h>

#include "engine/core/Log.h"
#include "framework/util/DebugLogger.h"

namespace {

using framework::DebugLogger;

template <class... T>
[[gnu::noinline]] void EmptyCall(const T&... values) {
    (benchmark::DoNotOptimize(&values), ...);
}

void BM_Baseline_EmptyCall_TwoValues(benchmark::State& state) {
    int version = 7;
    for (auto _ : state) {
        EmptyCall("remote version = ", version);
        benchmark::ClobberMemory();
    }
}

void BM_LoggerOff_TwoValues(benchmark::State& state) {
    DebugLogger::IsLogger = false;
    int version = 7;
    for (auto _ : state) {
        DebugLogger::LogWarning("remote version = ", version);
        benchmark::ClobberMemory();
    }
    DebugLogger::IsLogger = true;
}

void BM_Baseline_EmptyCall_FiveValues(benchmark::State& state) {
    std::string key = "HotFixGo";
    double progress = 0.5;
    for (auto _ : state) {
        EmptyCall("load ", key, progress, 42, true);
        benchmark::ClobberMemory();
    }
}

void BM_LoggerOff_FiveValues(benchmark::State& state) {
    DebugLogger::IsLogger = false;
    std::string key = "HotFixGo";
    double progress = 0.5;
    for (auto _ : state) {
        DebugLogger::Log("load ", key, progress, 42, true);
        benchmark::ClobberMemory();
    }
    DebugLogger::IsLogger = true;
}

// For scale: a line that is built and written (terminal off, no sinks).
void BM_LoggerOn_FiveValues(benchmark::State& state) {
    engine::Log::SetTerminalEnabled(false);
    std::string key = "HotFixGo";
    double progress = 0.5;
    for (auto _ : state) {
        DebugLogger::Log("load ", key, progress, 42, true);
        benchmark::ClobberMemory();
    }
    engine::Log::SetTerminalEnabled(true);
}

BENCHMARK(BM_Baseline_EmptyCall_TwoValues);
BENCHMARK(BM_LoggerOff_TwoValues);
BENCHMARK(BM_Baseline_EmptyCall_FiveValues);
BENCHMARK(BM_LoggerOff_FiveValues);
BENCHMARK(BM_LoggerOn_FiveValues);

}  // namespace

BENCHMARK_MAIN();
