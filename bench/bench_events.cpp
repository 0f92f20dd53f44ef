// Dispatch of one event to 1, 10 and 100 listeners on the event bus, against a hand-written bus:
// a name-to-listeners map with a lookup and a loop over the same listeners. Reports ns per
// dispatch and heap allocations per dispatch (counted by the replaced operator new of AllocationCounter.h).
//
// What each side does per dispatch:
//  - Baseline_MapLoop: std::unordered_map<std::string, std::vector<std::function<void(Event_*)>>>;
//    find the name, store the parameter in a reused record, call every listener with it, clear
//    the parameter again. Baseline_MapLoop_NoRecord: find and call with no record.
//  - EventDispatcher_WithRecord: EventDispatcher::Dispatch(name, 1): takes a record from the
//    pool, stores the parameter, finds the name, calls the listeners that match the record's
//    sender (checking the list against removals at every step), resets the record and returns it
//    to the pool. EventDispatcher_NoRecord: Dispatch(name), every listener, no record.
// The listeners are the same function behind a std::function on both sides.
//
// The machine may be shared: run pinned and interleaved, and compare within one run, e.g.
//   taskset -c 3 bench_events --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/AllocationCounter.h"
#include "framework/events/EventDispatcher.h"

using framework::Event_;
using framework::EventDispatcher;

namespace {

// Longer than the short-string buffer, like the launcher's event names.
const std::string kName = "UPDATE_LAUNCHER_DESC";
long g_sink = 0;

void Listener(Event_* e) {
    g_sink += e ? 1 : 2;
    benchmark::DoNotOptimize(g_sink);
}

// Other event names beside the dispatched one (the second benchmark argument). libstdc++ scans
// maps of up to 20 std::string keys linearly instead of hashing, so both a small and a
// game-sized registry are measured.
template <class AddFn>
void AddNeighbours(const benchmark::State& state, AddFn add) {
    for (long i = 0; i < state.range(1); ++i) add("GAME_EVENT_" + std::to_string(i));
}

void Report(benchmark::State& state, long allocationsBefore) {
    state.counters["allocs_per_dispatch"] =
        static_cast<double>(g_allocations.load() - allocationsBefore) / static_cast<double>(state.iterations());
}

using BaselineMap = std::unordered_map<std::string, std::vector<std::function<void(Event_*)>>>;

BaselineMap MakeBaseline(const benchmark::State& state) {
    BaselineMap map;
    AddNeighbours(state, [&](const std::string& other) { map[other].push_back(Listener); });
    for (int i = 0; i < state.range(0); ++i) map[kName].push_back([](Event_* e) { Listener(e); });
    return map;
}

void BM_Baseline_MapLoop(benchmark::State& state) {
    BaselineMap map = MakeBaseline(state);
    Event_ record;
    long before = g_allocations.load();
    for (auto _ : state) {
        auto it = map.find(kName);
        if (it == map.end()) continue;
        record.param1 = 1;
        for (auto& f : it->second) f(&record);
        record.param1.reset();
    }
    Report(state, before);
}

void BM_Baseline_MapLoop_NoRecord(benchmark::State& state) {
    BaselineMap map = MakeBaseline(state);
    long before = g_allocations.load();
    for (auto _ : state) {
        auto it = map.find(kName);
        if (it == map.end()) continue;
        for (auto& f : it->second) f(nullptr);
    }
    Report(state, before);
}

void SetUpBus(const benchmark::State& state) {
    std::vector<std::string> old;
    for (auto& [name, list] : EventDispatcher::listenerDic()) old.push_back(name);
    for (auto& name : old) EventDispatcher::RemoveAllListeners(name);
    AddNeighbours(state, [](const std::string& other) {
        EventDispatcher::AddListener(other, framework::NormalHandler(&Listener));
    });
    for (long i = 0; i < state.range(0); ++i)
        EventDispatcher::AddListener(kName, framework::NormalHandler([](Event_* e) { Listener(e); }));
    Event_::Pop()->Reset();  // a warm pool
}

// The usual call: a pooled record carrying one parameter, returned to the pool afterwards.
void BM_EventDispatcher_WithRecord(benchmark::State& state) {
    SetUpBus(state);
    long before = g_allocations.load();
    for (auto _ : state) EventDispatcher::Dispatch(kName, 1);
    Report(state, before);
    EventDispatcher::RemoveAllListeners(kName);
}

// Without a record: the listener walk alone.
void BM_EventDispatcher_NoRecord(benchmark::State& state) {
    SetUpBus(state);
    long before = g_allocations.load();
    for (auto _ : state) EventDispatcher::Dispatch(kName);
    Report(state, before);
    EventDispatcher::RemoveAllListeners(kName);
}

}  // namespace

// Arguments: listeners of the dispatched name, other names in the registry.
#define EVENT_ARGS ArgNames({"listeners", "names"})->ArgsProduct({{1, 10, 100}, {5, 40}})
BENCHMARK(BM_Baseline_MapLoop)->EVENT_ARGS;
BENCHMARK(BM_Baseline_MapLoop_NoRecord)->EVENT_ARGS;
BENCHMARK(BM_EventDispatcher_WithRecord)->EVENT_ARGS;
BENCHMARK(BM_EventDispatcher_NoRecord)->EVENT_ARGS;

BENCHMARK_MAIN();
