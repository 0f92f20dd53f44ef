#include "framework/events/DelayEvents.h"

#include <algorithm>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/Task.h"
#include "framework/boot/Main.h"

namespace framework {

// One scheduled callback. Logic-update events keep their remaining delay in the countdown
// arrays below (contiguous, so the per-frame pass is one tight loop); `slot` is its index there.
class DelayEvents::DelayEvent {
public:
    int id = 0;
    std::string name;
    Handler handler;
    engine::Coroutine routine;
    bool useLogicUpdate = false;
    bool ignoreTimeScale = false;
    bool destroyed = false;
    std::size_t slot = 0;
};

struct DelayEvents::State {
    // Logic-update events of one clock: their remaining delays, contiguous, and their events.
    struct Countdown {
        std::vector<double> delays;
        std::vector<std::shared_ptr<DelayEvent>> owners;  // same index as delays
    };
    std::vector<std::shared_ptr<DelayEvent>> events;  // m_events, in order of scheduling
    int eventID = 0;                                  // m_eventID, the last id handed out
    Countdown game, real;                              // logic-update events by clock
    std::vector<std::shared_ptr<DelayEvent>> due;     // reused by Update
    // The callbacks of an Update pass that is calling them; `next` is the first not yet called.
    // Passes nest when a callback runs Update itself.
    struct Pass {
        std::vector<Handler> parts;
        std::size_t next = 0;
        Pass* outer = nullptr;
    };
    Pass* running = nullptr;
};

namespace {

// Subtracts step from every delay; true when one of them reached 0 or less. Written with SSE2
// where available because g++ does not vectorize the reduction on its own, and this pass runs
// over every pending event on every frame.
bool CountDown(double* d, std::size_t n, double step) {
    std::size_t i = 0;
    bool any = false;
#if defined(__SSE2__)
    const __m128d s = _mm_set1_pd(step);
    const __m128d zero = _mm_setzero_pd();
    __m128d due = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        __m128d a = _mm_sub_pd(_mm_loadu_pd(d + i), s);
        __m128d b = _mm_sub_pd(_mm_loadu_pd(d + i + 2), s);
        _mm_storeu_pd(d + i, a);
        _mm_storeu_pd(d + i + 2, b);
        due = _mm_or_pd(due, _mm_or_pd(_mm_cmple_pd(a, zero), _mm_cmple_pd(b, zero)));
    }
    any = _mm_movemask_pd(due) != 0;
#endif
    for (; i < n; ++i) {
        d[i] -= step;
        any |= d[i] <= 0;
    }
    return any;
}

}  // namespace

DelayEvents::State& DelayEvents::S() {
    static auto* s = new State();
    return *s;
}

// The routine path: wait, then call unless destroyed. The event stays registered afterwards.
engine::Task<void> DelayEvents::WaitThenCall(std::shared_ptr<DelayEvent> ev, float delay) {
    if (ev->ignoreTimeScale)
        co_await engine::WaitForSecondsRealtime(delay);
    else
        co_await engine::WaitForSeconds(delay);
    if (ev->destroyed || !ev->handler) co_return;
    Handler call = ev->handler;  // the callback may destroy its own event
    try {
        call();
    } catch (...) {
        // dropped without a report, by design
    }
}

int DelayEvents::Add(Handler handler, double delay, bool useLogicUpdate, const std::string& name, bool ignoreTimeScale) {
    if (!handler) return 0;
    State& s = S();
    if (!name.empty()) {
        for (auto& e : s.events) {
            auto* ev = e.get();
            if (ev->name == name) {
                Destroy(*ev);
                break;
            }
        }
    }
    int id = ++s.eventID;
    auto holder = std::make_shared<DelayEvent>();
    DelayEvent& ev = *holder;
    ev.id = id;
    ev.name = name;
    ev.handler = std::move(handler);
    ev.useLogicUpdate = useLogicUpdate;
    ev.ignoreTimeScale = ignoreTimeScale;
    s.events.push_back(holder);
    if (useLogicUpdate) {
        State::Countdown& c = ignoreTimeScale ? s.real : s.game;
        ev.slot = c.delays.size();
        c.delays.push_back(delay);
        c.owners.push_back(holder);
    } else {
        auto task = WaitThenCall(holder, static_cast<float>(delay));
        if (Main* host = Main::Instance())
            ev.routine = host->StartCoroutine(std::move(task));
        else
            ev.routine = engine::Spawn(std::move(task));  // no boot controller (tools, tests): the frame loop hosts it
    }
    return id;
}

void DelayEvents::Destroy(DelayEvent& ev) {
    State& s = S();
    if (ev.destroyed) return;
    auto find = [&] { return std::find_if(s.events.begin(), s.events.end(), [&](auto& e) { return e.get() == &ev; }); };
    std::shared_ptr<DelayEvent> keep;  // the event object outlives this function
    if (auto it = find(); it != s.events.end()) keep = *it;
    if (ev.routine) {
        // Whether the boot controller or the frame loop hosts it, the registry stops it.
        engine::Coroutine routine = std::exchange(ev.routine, {});
        engine::StopRoutine(routine);
    }
    if (ev.useLogicUpdate) {
        State::Countdown& c = ev.ignoreTimeScale ? s.real : s.game;
        std::size_t last = c.delays.size() - 1;
        if (ev.slot != last) {
            c.delays[ev.slot] = c.delays[last];
            c.owners[ev.slot] = std::move(c.owners[last]);
            c.owners[ev.slot].get()->slot = ev.slot;
        }
        c.delays.pop_back();
        c.owners.pop_back();
    }
    ev.id = 0;
    ev.name.clear();
    ev.handler = nullptr;
    ev.useLogicUpdate = false;
    ev.destroyed = true;
    // Looked up again: stopping the routine ran its frame's destructors.
    if (auto it = find(); it != s.events.end()) s.events.erase(it);
}

void DelayEvents::Remove(int& id) {
    if (id <= 0) return;
    for (auto& e : S().events) {
        auto* ev = e.get();
        if (ev->id == id) {
            Destroy(*ev);
            id = 0;
            return;
        }
    }
}

void DelayEvents::Remove(const std::string& name) {
    if (name.empty()) return;
    for (auto& e : S().events) {
        auto* ev = e.get();
        if (ev->name == name) {
            Destroy(*ev);
            return;
        }
    }
}

void DelayEvents::Remove(const Handler& handler) {
    if (!handler) return;
    for (auto& e : S().events) {
        auto* ev = e.get();
        if (ev->handler.SameAs(handler)) {
            Destroy(*ev);
            return;
        }
    }
}

void DelayEvents::RemoveAll(const void* target) { RemoveAllOf(target, target); }

void DelayEvents::RemoveAllOf(const void* target, const void* whole) {
    // Member-method handlers keep the whole object as receiver, lambdas the pointer given.
    auto boundToTarget = [&](const Handler& handler) {
        const void* receiver = handler ? handler.Receiver() : nullptr;
        return receiver && (receiver == target || receiver == whole);
    };
    auto& events = S().events;
    for (std::size_t i = events.size(); i-- > 0;) {
        if (i >= events.size()) continue;  // a destroy may have removed more than one
        auto* ev = events[i].get();
        if (!target || boundToTarget(ev->handler)) Destroy(*ev);
    }
    // An object removes its callbacks from its destructor: the ones a running pass has still to
    // call must not reach it either. (Other removals during a pass count from the next pass.)
    if (!target) return;
    for (State::Pass* pass = S().running; pass; pass = pass->outer)
        for (std::size_t i = pass->next; i < pass->parts.size(); ++i)
            if (boundToTarget(pass->parts[i])) pass->parts[i] = nullptr;
}

void DelayEvents::Update(float diff, float unscaledDiff) {
    State& s = S();
    // The countdown: one tight pass per clock; anything due is gathered only when seen.
    auto countDown = [](State::Countdown& c, double step) { return CountDown(c.delays.data(), c.delays.size(), step); };
    bool gameDue = countDown(s.game, diff);
    bool realDue = countDown(s.real, unscaledDiff);
    if (!gameDue && !realDue) return;

    auto& due = s.due;
    due.clear();
    auto gather = [&](State::Countdown& c) {
        for (std::size_t i = 0; i < c.delays.size(); ++i)
            if (c.delays[i] <= 0) due.push_back(c.owners[i]);
    };
    if (gameDue) gather(s.game);
    if (realDue) gather(s.real);
    // The walk is from the last scheduled to the first: newest first.
    std::sort(due.begin(), due.end(), [](auto& a, auto& b) {
        return a->id > b->id;
    });
    State::Pass pass;
    pass.parts.reserve(due.size());
    for (auto& e : due) {
        auto* ev = e.get();
        pass.parts.push_back(ev->handler);
        Destroy(*ev);
    }
    due.clear();
    pass.outer = s.running;
    s.running = &pass;
    try {
        // By index: a callback may drop parts behind it (RemoveAll of an object it deletes).
        while (pass.next < pass.parts.size()) {
            const Handler& part = pass.parts[pass.next++];
            if (part) part();
        }
    } catch (...) {
        // the first failure ends the pass; dropped without a report, by design
    }
    s.running = pass.outer;
}

std::size_t DelayEvents::Count() { return S().events.size(); }

bool DelayEvents::Contains(int id) {
    if (id <= 0) return false;
    for (auto& e : S().events)
        if (e.get()->id == id) return true;
    return false;
}

}  // namespace framework
