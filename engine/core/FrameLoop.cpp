#include "engine/core/FrameLoop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "engine/core/HookGuard.h"
#include "engine/core/Scene.h"
#include "engine/core/Settings.h"
#include "engine/core/Task.h"
#include "engine/core/Time.h"
#include "engine/core/Application.h"

namespace engine {
namespace {

struct Hook {
    std::uint64_t id;
    FramePhase phase;
    std::function<void()> fn;
};

struct LoopState {
    std::vector<Hook> hooks;
    std::uint64_t nextHook = 1;
    bool stopRequested = false;
    bool paused = false;  // the application is in the background
    std::vector<Ref<Component>> frameComponents;  // reused every frame
};

LoopState& S() {
    static auto* s = new LoopState();
    return *s;
}

void Collect(Node* node, std::vector<Ref<Component>>& out) {
    if (!node->activeInHierarchy()) return;
    for (Component* c : node->GetAllComponents()) out.emplace_back(c);
    for (auto& child : node->children()) Collect(child.get(), out);
}

// Every component of the active scene and of the kept nodes, in hierarchy order.
void CollectAll(std::vector<Ref<Component>>& out) {
    for (Node* root : SceneManager::Active().GetRootNodes()) Collect(root, out);
    for (Node* root : SceneManager::Kept().GetRootNodes()) Collect(root, out);
}

void RunHooks(FramePhase phase) {
    // Hooks may add or remove hooks: run over ids taken before the pass. The outermost pass
    // reuses one list, so a frame allocates nothing here.
    static std::vector<std::uint64_t> reused;
    static int depth = 0;
    std::vector<std::uint64_t> nested;
    std::vector<std::uint64_t>& ids = depth == 0 ? reused : nested;
    ++depth;
    struct Leave {
        ~Leave() { --depth; }
    } leave;
    ids.clear();
    for (auto& h : S().hooks)
        if (h.phase == phase) ids.push_back(h.id);
    for (auto id : ids) {
        auto& hooks = S().hooks;
        auto it = std::find_if(hooks.begin(), hooks.end(), [id](auto& h) { return h.id == id; });
        if (it == hooks.end()) continue;
        auto fn = it->fn;  // the hook may remove itself
        detail::GuardHook("frame hook", fn);
    }
}

bool RunsInBackground() { return Application::runInBackground(); }

// The wake-up of Run's wait between frames, shared with other threads.
struct WakeSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool pending = false;
};

WakeSignal& Signal() {
    static auto* w = new WakeSignal();  // other threads may wake it until the process ends
    return *w;
}

// Waits until `next`, running the BetweenFrames hooks each time the loop is woken before then.
// While the application is paused (and frames are held) a wake-up waits for the next frame too.
void WaitForNextFrame(std::chrono::steady_clock::time_point next) {
    WakeSignal& w = Signal();
    for (;;) {
        {
            std::unique_lock lock(w.mutex);
            if (!w.cv.wait_until(lock, next, [&] { return w.pending; })) return;
            w.pending = false;
        }
        if (S().stopRequested || Application::IsQuitRequested()) return;
        if (!S().paused || RunsInBackground()) RunHooks(FramePhase::BetweenFrames);
    }
}

}  // namespace


void FrameLoop::Step(double realStep) {
    Time::Advance(realStep);
    RunHooks(FramePhase::BeforeUpdate);

    auto& comps = S().frameComponents;
    comps.clear();
    CollectAll(comps);

    for (auto& ref : comps) {
        Component* c = ref.Get();
        if (!c || c->started_ || !c->awoken_ || c->destroyRequested_ || !c->isActiveAndEnabled()) continue;
        c->started_ = true;
        detail::GuardHook("Start", [c] { c->Start(); });
    }
    for (auto& ref : comps) {
        Component* c = ref.Get();
        if (!c || !c->started_ || c->destroyRequested_ || !c->isActiveAndEnabled()) continue;
        detail::GuardHook("Update", [c] { c->Update(); });
    }
    detail::Scheduler::ResumeDue();
    for (auto& ref : comps) {
        Component* c = ref.Get();
        if (!c || !c->started_ || c->destroyRequested_ || !c->isActiveAndEnabled()) continue;
        detail::GuardHook("LateUpdate", [c] { c->LateUpdate(); });
    }
    RunHooks(FramePhase::AfterUpdate);
    ProcessPendingDestroys();
    RunHooks(FramePhase::EndOfFrame);
    comps.clear();
    Settings::SaveIfDue();
}

void FrameLoop::Run(double maxSeconds) {
    using clock = std::chrono::steady_clock;
    S().stopRequested = false;
    auto start = clock::now();
    auto last = start;
    while (!S().stopRequested) {
        if (Application::IsQuitRequested()) break;
        int fps = Application::targetFrameRate();
        auto frameStart = clock::now();
        double step = std::chrono::duration<double>(frameStart - last).count();
        last = frameStart;
        // In the background frames stop unless the application asked to keep running.
        if (!S().paused || RunsInBackground()) Step(step);
        if (maxSeconds > 0 && std::chrono::duration<double>(clock::now() - start).count() >= maxSeconds) break;
        if (fps > 0) {
            WaitForNextFrame(frameStart + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fps)));
        } else {
            WaitForNextFrame(clock::now() + std::chrono::milliseconds(1));  // never spin a core flat out
        }
    }
}

void FrameLoop::RequestStop() { S().stopRequested = true; }

void FrameLoop::Wake() {
    WakeSignal& w = Signal();
    {
        std::lock_guard lock(w.mutex);
        w.pending = true;
    }
    w.cv.notify_one();
}

std::uint64_t FrameLoop::AddHook(FramePhase phase, std::function<void()> hook) {
    std::uint64_t id = S().nextHook++;
    S().hooks.push_back({id, phase, std::move(hook)});
    return id;
}

void FrameLoop::RemoveHook(std::uint64_t id) {
    std::erase_if(S().hooks, [id](auto& h) { return h.id == id; });
}

namespace {
template <class F>
void ForEachLiveComponent(F&& f) {
    std::vector<Ref<Component>> comps;
    CollectAll(comps);
    for (auto& ref : comps)
        if (Component* c = ref.Get(); c && c->isActiveAndEnabled()) f(c);
}
}  // namespace

void FrameLoop::SendApplicationFocus(bool focused) {
    ForEachLiveComponent([&](Component* c) { detail::GuardHook("OnApplicationFocus", [&] { c->OnApplicationFocus(focused); }); });
}

bool FrameLoop::IsPaused() { return S().paused; }

void FrameLoop::SendApplicationPause(bool paused) {
    S().paused = paused;
    ForEachLiveComponent([&](Component* c) { detail::GuardHook("OnApplicationPause", [&] { c->OnApplicationPause(paused); }); });
    // A paused application may be ended without another word (Android kills it): what the
    // components changed, their pause handlers included, is written now.
    if (paused) Settings::Save();
}

void FrameLoop::ResetWorld() {
    SceneManager::Reset();
    detail::StopAllRoutines();  // those nobody hosts as well
    S().paused = false;
    Time::Reset();
    Time::SetTimeScale(1);
}

}  // namespace engine
