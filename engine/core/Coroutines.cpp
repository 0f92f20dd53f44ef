// The routine registry (started routines, their hosts, stopping) and the wait scheduler.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/core/HookGuard.h"
#include "engine/core/Task.h"
#include "engine/core/Time.h"

namespace engine {
namespace detail {
namespace {

struct Registry {
    std::unordered_map<std::uint64_t, std::unique_ptr<RoutineState>> routines;
    // The host of each hosted routine, by address: every routine of a host is stopped before its
    // memory goes (TakeDown, and ~Component for one that never got there), so no entry outlives
    // its host and an address names one host at a time.
    std::unordered_map<std::uint64_t, const Component*> hosts;
    std::vector<std::uint64_t> stoppedAtSuspension;  // frames to free at the next safe point
    std::uint64_t nextId = 1;
};

Registry& R() {
    static auto* r = new Registry();
    return *r;
}

void Forget(std::uint64_t id) {
    R().routines.erase(id);
    R().hosts.erase(id);
}

// Frees the frames of routines that were stopped while they ran, now that they are suspended.
void FreeStopped() {
    auto& list = R().stoppedAtSuspension;
    while (!list.empty()) {
        std::uint64_t id = list.back();
        list.pop_back();
        auto it = R().routines.find(id);
        if (it == R().routines.end()) continue;
        std::coroutine_handle<> root = it->second->root;
        Forget(id);
        if (root) root.destroy();
    }
}

}  // namespace

RoutineState* NewRoutine(std::coroutine_handle<> root, Component* host) {
    auto state = std::make_unique<RoutineState>();
    state->id = R().nextId++;
    state->root = root;
    RoutineState* raw = state.get();
    R().routines.emplace(raw->id, std::move(state));
    if (host) R().hosts.emplace(raw->id, host);
    return raw;
}

void RoutineFinished(RoutineState* state, std::exception_ptr error) {
    std::uint64_t id = state->id;
    bool stopped = state->stopRequested;
    Forget(id);
    if (error && !stopped) {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            Log::Error("Unhandled exception in a routine: " + DescribeActiveException());
        }
    }
}

void RoutineStopAtSuspension(RoutineState* state) {
    state->running = false;
    R().stoppedAtSuspension.push_back(state->id);
}

namespace {
std::vector<std::uint64_t> HostedBy(const Component* host) {
    std::vector<std::uint64_t> ids;
    for (auto& [id, hostOf] : R().hosts)
        if (hostOf == host) ids.push_back(id);
    return ids;
}
}  // namespace

void StopRoutinesHostedBy(const Component* host) {
    for (std::uint64_t id : HostedBy(host)) StopRoutine(Coroutine{id});
}

void StopAllRoutines() {
    std::vector<std::uint64_t> ids;
    for (auto& entry : R().routines) ids.push_back(entry.first);
    for (std::uint64_t id : ids) StopRoutine(Coroutine{id});
    FreeStopped();
}

std::size_t CountRoutinesHostedBy(const Component* host) {
    std::size_t n = 0;
    for (std::uint64_t id : HostedBy(host))
        if (IsRoutineRunning(Coroutine{id})) ++n;
    return n;
}

}  // namespace detail

void detail::LogClosureRefused(const char* where) {
    Log::Error(std::string(where) +
               ": refused a routine made by calling a lambda that captures: the closure dies at the end of "
               "the statement, before the routine resumes. Pass the lambda itself, uncalled: "
               "StartCoroutine([..]() -> Task<void> { ... }) keeps it alive for the routine.");
}

Coroutine Spawn(Task<void> task, Component* host) {
    if (!task.valid()) return {};
    if (task.BorrowsClosure()) {
        detail::LogClosureRefused(host ? "StartCoroutine" : "Spawn");
        return {};
    }
    if (host && host->IsDestroyed()) return {};
    auto handle = task.Release();
    detail::RoutineState* state = detail::NewRoutine(handle, host);
    handle.promise().routine = state;
    Coroutine result{state->id};
    state->running = true;
    {
        detail::ScriptScope scope;
        handle.resume();  // runs to its first wait; may finish (and free `state`) here
    }
    auto it = detail::R().routines.find(result.id);
    if (it == detail::R().routines.end()) return {};
    it->second->running = false;
    detail::FreeStopped();
    return detail::R().routines.count(result.id) ? result : Coroutine{};
}

void StopRoutine(Coroutine routine) {
    auto it = detail::R().routines.find(routine.id);
    if (it == detail::R().routines.end()) return;
    detail::RoutineState* state = it->second.get();
    if (state->running) {
        state->stopRequested = true;  // taken down at its next wait
        return;
    }
    std::coroutine_handle<> root = state->root;
    detail::Forget(routine.id);
    if (root) root.destroy();  // destroys what it awaits too; their waits deregister
}

bool IsRoutineRunning(Coroutine routine) {
    auto it = detail::R().routines.find(routine.id);
    return it != detail::R().routines.end() && !it->second->stopRequested;
}

std::size_t LiveRoutineCount() { return detail::R().routines.size(); }

namespace detail {
namespace {

struct WaitList {
    std::vector<FrameWaiter*> waiters;  // sorted by seq
    std::uint64_t nextSeq = 1;
};

WaitList& W() {
    static auto* w = new WaitList();
    return *w;
}

}  // namespace

FrameWaiter::FrameWaiter(WaitKind kind, double seconds, std::function<bool()> until)
    : kind_(kind), seconds_(seconds), until_(std::move(until)) {}

FrameWaiter::FrameWaiter(FrameWaiter&& o) noexcept
    : kind_(o.kind_), seconds_(o.seconds_), until_(std::move(o.until_)) {}  // only moved before it waits

FrameWaiter::~FrameWaiter() {
    if (seq_) Scheduler::Unregister(this);
}

void Scheduler::Unregister(FrameWaiter* w) {
    auto& list = W().waiters;
    auto it = std::lower_bound(list.begin(), list.end(), w->seq_, [](FrameWaiter* a, std::uint64_t s) { return a->seq_ < s; });
    if (it != list.end() && *it == w) list.erase(it);
    w->seq_ = 0;
}

void FrameWaiter::await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    frame_ = Time::frameCount();
    if (kind_ == WaitKind::GameTime) due_ = Time::time() + seconds_;
    if (kind_ == WaitKind::RealTime) due_ = Time::realtimeSinceStartup() + seconds_;
    seq_ = W().nextSeq++;
    W().waiters.push_back(this);
}

void Scheduler::ResumeDue() {
    auto& list = W().waiters;
    const std::uint64_t cutoff = W().nextSeq;  // waits that begin during this pass wait for the next frame
    const std::uint64_t frame = Time::frameCount();
    auto bySeq = [](std::uint64_t seq) {
        auto& l = W().waiters;
        auto it = std::lower_bound(l.begin(), l.end(), seq, [](const FrameWaiter* a, std::uint64_t s) { return a->seq_ < s; });
        return it != l.end() && (*it)->seq_ == seq ? it : l.end();
    };
    // Walk by sequence number, never by a held iterator: a resumed routine or a WaitUntil
    // condition may stop routines (removing their waits) or begin new waits.
    std::uint64_t last = 0;
    for (;;) {
        auto it = std::upper_bound(list.begin(), list.end(), last, [](std::uint64_t s, const FrameWaiter* a) { return s < a->seq_; });
        if (it == list.end() || (*it)->seq_ >= cutoff) break;
        FrameWaiter* w = *it;
        const std::uint64_t seq = last = w->seq_;
        if (w->frame_ >= frame) continue;
        bool ready = false;
        switch (w->kind_) {
            case WaitKind::NextFrame: ready = true; break;
            case WaitKind::GameTime: ready = Time::time() >= w->due_; break;
            case WaitKind::RealTime: ready = Time::realtimeSinceStartup() >= w->due_; break;
            case WaitKind::Until: {
                // A copy: the condition may stop its own routine, which destroys the waiter.
                std::function<bool()> until = w->until_;
                GuardHook("WaitUntil", [&] { ready = !until || until(); });
                break;
            }
        }
        if (!ready) continue;
        auto again = bySeq(seq);
        if (again == list.end()) continue;  // stopped by its own condition
        list.erase(again);
        w->seq_ = 0;
        {
            ScriptScope scope;
            w->handle_.resume();
        }
        FreeStopped();
    }
}

std::size_t Scheduler::WaitingCount() { return W().waiters.size(); }

}  // namespace detail
}  // namespace engine
