#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/HookGuard.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine {

namespace detail {

using Setter = std::variant<std::monostate, float*, std::function<void(float)>, std::function<void(Vector2)>,
                            std::function<void(Vector3)>, std::function<void(Color)>>;

// What a tween's update rarely reads, kept apart from the record the update walks.
struct TweenCold {
    Setter set;
    std::function<void()> onUpdate, onStepComplete, onComplete;
    EaseParams params;
    AnimationCurve curve;  // keys reused between lives, so a warm pool allocates nothing
    Ref<Object> target, owner;
    bool hasTarget = false, hasOwner = false;
    std::uint32_t callbackEdits = 0;  // counts OnUpdate/OnStepComplete/OnComplete calls
    float values[8] = {};  // start and end of the current cycle, for three or four numbers
};

// What every update reads: one cache line, allocated side by side with the other tweens' records.
struct alignas(64) TweenCore {
    std::uint32_t generation = 1;
    bool active : 1 = false;
    bool paused : 1 = false;
    bool realTime : 1 = false;
    bool useCurve : 1 = false;
    bool finishing : 1 = false;  // completing: a second completion request does nothing
    bool watches : 1 = false;    // target or owner set
    bool hasUpdate : 1 = false;  // an update callback is set
    bool fast : 1 = false;       // a plain in-place float that the update may move inline (see Update)
    std::uint8_t dims = 1;
    Ease ease = Ease::OutQuad;
    LoopType loopType = LoopType::Restart;
    int loops = 1;
    int completed = 0;
    float duration = 0, delay = 0, elapsed = 0, timeScale = 1;
    float* direct = nullptr;  // written in place, or null: written through the setter
    TweenCold* cold = nullptr;
    float values[4] = {};  // start and end of the current cycle when they fit, else in `cold`

    float* start() { return dims <= 2 ? values : cold->values; }
    float* end() { return start() + dims; }
};
static_assert(sizeof(TweenCore) == 64);

}  // namespace detail

using detail::TweenCold;
using detail::TweenCore;

namespace {

// At most this many cycles end in one update; an absurdly short cycle on an endless loop would
// otherwise spin the frame.
constexpr int kMaxCyclesPerUpdate = 1000;

struct Entry {
    TweenCore* core;
    std::uint32_t generation;
};

// Records come in blocks, so that the tweens of one burst sit side by side in memory.
constexpr std::size_t kBlock = 512;

struct Engine {
    std::vector<std::unique_ptr<TweenCore[]>> blocks;
    std::vector<std::unique_ptr<TweenCold[]>> coldBlocks;
    std::size_t made = 0;
    std::vector<TweenCore*> free;
    std::vector<Entry> active;
    int updating = 0;
    bool hooked = false;
    bool released = false;  // some entry of `active` is dead
};

Engine& E() {
    static auto* e = new Engine();  // lives to the end of the process
    return *e;
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

void Compact() {
    if (!E().released) return;
    E().released = false;
    std::erase_if(E().active, [](const Entry& e) { return !e.core->active || e.core->generation != e.generation; });
}

void Release(TweenCore& c) {
    c.active = false;
    ++c.generation;
    if (c.generation == 0) c.generation = 1;  // 0 never names a live tween
    c.direct = nullptr;
    c.hasUpdate = false;
    TweenCold& k = *c.cold;
    k.set = std::monostate{};
    k.target.Reset();
    k.owner.Reset();
    k.hasTarget = k.hasOwner = false;
    k.onUpdate = nullptr;
    k.onStepComplete = nullptr;
    k.onComplete = nullptr;
    E().free.push_back(&c);
    E().released = true;
}

bool TargetsGone(const TweenCore& c) {
    if (!c.watches) return false;
    const TweenCold& k = *c.cold;
    return (k.hasTarget && !k.target.Get()) || (k.hasOwner && !k.owner.Get());
}

void WriteThroughSetter(TweenCore& c, const float* v) {
    auto& set = c.cold->set;
    switch (set.index()) {
        case 2: std::get<2>(set)(v[0]); break;
        case 3: std::get<3>(set)(Vector2{v[0], v[1]}); break;
        case 4: std::get<4>(set)(Vector3{v[0], v[1], v[2]}); break;
        case 5: std::get<5>(set)(Color{v[0], v[1], v[2], v[3]}); break;
        default: break;
    }
}

inline void Write(TweenCore& c, const float* v) {
    if (c.direct)
        for (int i = 0; i < c.dims; ++i) c.direct[i] = v[i];
    else
        WriteThroughSetter(c, v);
}

float Eased(const TweenCore& c, float p) {
    if (c.useCurve) return c.cold->curve.Evaluate(std::clamp(p, 0.0f, 1.0f));
    return EaseValue(c.ease, p, c.cold->params);
}

// Writes the value at progress p (0..1) of the current cycle.
void WriteAt(TweenCore& c, float p) {
    if (c.loopType == LoopType::Yoyo && c.completed % 2 == 1) p = 1 - p;
    float e = Eased(c, p);
    float v[4];
    const float* from = c.start();
    const float* to = from + c.dims;
    for (int i = 0; i < c.dims; ++i) v[i] = from[i] + (to[i] - from[i]) * e;
    Write(c, v);
}

// The value the tween ends on after its last cycle (the current cycle's end when it loops for ever).
void WriteFinal(TweenCore& c) {
    float v[4];
    const int remaining = c.loops < 0 ? 1 : std::max(1, c.loops - c.completed);
    const float* from = c.start();
    const float* to = from + c.dims;
    for (int i = 0; i < c.dims; ++i) {
        switch (c.loopType) {
            case LoopType::Restart: v[i] = to[i]; break;
            case LoopType::Incremental: v[i] = to[i] + (to[i] - from[i]) * static_cast<float>(remaining - 1); break;
            case LoopType::Yoyo: v[i] = (c.loops > 0 && (c.loops - 1) % 2 == 1) ? from[i] : to[i]; break;
        }
    }
    Write(c, v);
}

// Counts a finished cycle. An endless loop stops counting at the top of int, then steps between
// the two highest values, so that the count's odd/even turn (which way a yo-yo runs) goes on.
void CountCycle(TweenCore& c) {
    if (c.completed < std::numeric_limits<int>::max()) ++c.completed;
    else --c.completed;
}

using Callback = std::function<void()> TweenCold::*;

// Runs a callback of the tween; false when the tween is no longer the one we ran it for. The
// callback is moved out while it runs (no copy, so nothing is allocated), so it may kill, restart
// or replace itself; it goes back unless a callback was set meanwhile or its tween is gone.
bool CallNow(TweenCore& c, std::uint32_t generation, Callback which, const char* what) {
    std::function<void()> running = std::move(c.cold->*which);
    c.cold->*which = nullptr;
    const std::uint32_t edits = c.cold->callbackEdits;
    detail::GuardHook(what, running);
    const bool same = c.active && c.generation == generation;
    if (same && c.cold->callbackEdits == edits) c.cold->*which = std::move(running);
    return same;
}
inline bool Call(TweenCore& c, std::uint32_t generation, Callback which, const char* what) {
    return !(c.cold->*which) || CallNow(c, generation, which, what);
}

// Final value, update and completion callbacks, release.
void Finish(TweenCore& c, std::uint32_t generation) {
    c.finishing = true;
    WriteFinal(c);
    if (!Call(c, generation, &TweenCold::onUpdate, "tween update")) return;
    if (!Call(c, generation, &TweenCold::onComplete, "tween completion")) return;
    Release(c);
}

void Step(TweenCore& c, std::uint32_t generation, float frameStep) {
    if (TargetsGone(c)) return Release(c);
    if (c.paused) return;
    float step = frameStep * c.timeScale;
    if (!(step > 0)) return;
    if (c.delay > 0) {
        c.delay -= step;
        if (c.delay > 0) return;
        step = -c.delay;
        c.delay = 0;
    }
    c.elapsed += step;
    const float d = c.duration;
    for (int cycles = 1; d <= 0 || c.elapsed >= d; ++cycles) {
        c.elapsed = d <= 0 ? 0 : c.elapsed - d;
        const bool last = c.loops >= 0 && c.completed >= c.loops - 1;  // no overflow if SetLoops ends a long loop
        if (last) {
            c.finishing = true;
            WriteFinal(c);
            CountCycle(c);
            if (!Call(c, generation, &TweenCold::onUpdate, "tween update")) return;
            if (!Call(c, generation, &TweenCold::onStepComplete, "tween step")) return;
            if (!Call(c, generation, &TweenCold::onComplete, "tween completion")) return;
            return Release(c);
        }
        CountCycle(c);
        if (c.loopType == LoopType::Incremental) {
            float* from = c.start();
            float* to = from + c.dims;
            for (int i = 0; i < c.dims; ++i) {
                float change = to[i] - from[i];
                from[i] = to[i];
                to[i] += change;
            }
        }
        if (!Call(c, generation, &TweenCold::onStepComplete, "tween step")) return;
        if (d <= 0) break;  // a cycle of no length: one per update
        if (cycles >= kMaxCyclesPerUpdate) {
            c.elapsed = std::fmod(c.elapsed, d);
            break;
        }
    }
    WriteAt(c, d > 0 ? c.elapsed / d : 1.0f);
    c.fast = !c.paused && !c.watches && !c.useCurve && !c.hasUpdate && c.delay <= 0 && c.direct && c.dims == 1 &&
             c.loopType != LoopType::Yoyo && c.timeScale > 0 && d > 0;
    if (c.hasUpdate) Call(c, generation, &TweenCold::onUpdate, "tween update");
}

void UpdateHook() { Tweens::Update(Time::deltaTime(), Time::unscaledDeltaTime()); }

}  // namespace

namespace detail {
struct TweenAccess {
    static Tween Handle(TweenCore* c) { return Tween(c, c->generation); }
};
}  // namespace detail

// ---- Tween

TweenCore* Tween::Live() const {
    return core_ && core_->active && core_->generation == generation_ ? core_ : nullptr;
}

// Every change from outside sends the tween through the full update once, which re-checks it.
TweenCore* Tween::Edit() const {
    TweenCore* c = Live();
    if (c) c->fast = false;
    return c;
}

bool Tween::IsActive() const { return Live() != nullptr; }
bool Tween::IsPlaying() const { return Live() && !core_->paused; }
int Tween::CompletedLoops() const { return Live() ? core_->completed : 0; }
float Tween::Duration() const { return Live() ? core_->duration : 0; }
float Tween::Delay() const { return Live() ? core_->delay : 0; }
float Tween::TimeScale() const { return Live() ? core_->timeScale : 0; }

Tween& Tween::SetEase(Ease ease, const EaseParams& params) {
    if (auto* c = Edit()) {
        c->useCurve = false;
        c->ease = IsKnownEase(static_cast<int>(ease)) ? ease : Ease::Linear;
        c->cold->params = params;
    }
    return *this;
}

Tween& Tween::SetEase(const AnimationCurve& curve) {
    if (auto* c = Edit()) {
        c->cold->curve.keys.assign(curve.keys.begin(), curve.keys.end());
        c->useCurve = !curve.keys.empty();
        if (!c->useCurve) c->ease = Ease::Linear;
    }
    return *this;
}

Tween& Tween::SetTimeScale(float scale) {
    if (auto* c = Edit()) c->timeScale = std::isnan(scale) ? 0 : scale;
    return *this;
}

Tween& Tween::SetLoops(int count, LoopType type) {
    if (auto* c = Edit()) {
        c->loops = count == -1 ? -1 : std::max(1, count);
        c->loopType = type == LoopType::Yoyo || type == LoopType::Incremental ? type : LoopType::Restart;
    }
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    if (auto* c = Edit()) c->delay = seconds > 0 ? seconds : 0;
    return *this;
}

Tween& Tween::SetIgnoreTimeScale(bool realTime) {
    if (auto* c = Edit()) c->realTime = realTime;
    return *this;
}

Tween& Tween::SetTarget(const Object* target) {
    if (auto* c = Edit()) {
        c->cold->target = Ref<Object>(const_cast<Object*>(target));
        c->cold->hasTarget = target != nullptr;
        c->watches = c->cold->hasTarget || c->cold->hasOwner;
    }
    return *this;
}

Tween& Tween::SetOwner(const Object* owner) {
    if (auto* c = Edit()) {
        c->cold->owner = Ref<Object>(const_cast<Object*>(owner));
        c->cold->hasOwner = owner != nullptr;
        c->watches = c->cold->hasTarget || c->cold->hasOwner;
    }
    return *this;
}

Tween& Tween::OnUpdate(std::function<void()> callback) {
    if (auto* c = Edit()) {
        c->hasUpdate = static_cast<bool>(callback);
        c->cold->onUpdate = std::move(callback);
        ++c->cold->callbackEdits;
    }
    return *this;
}

Tween& Tween::OnStepComplete(std::function<void()> callback) {
    if (auto* c = Live()) {
        c->cold->onStepComplete = std::move(callback);
        ++c->cold->callbackEdits;
    }
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
    if (auto* c = Live()) {
        c->cold->onComplete = std::move(callback);
        ++c->cold->callbackEdits;
    }
    return *this;
}

void Tween::Pause() {
    if (auto* c = Edit()) c->paused = true;
}

void Tween::Play() {
    if (auto* c = Edit()) c->paused = false;
}

void Tween::TogglePause() {
    if (auto* c = Edit()) c->paused = !c->paused;
}

void Tween::Kill(bool complete) {
    TweenCore* c = Live();
    if (!c) return;
    if (!complete || TargetsGone(*c)) return Release(*c);
    if (c->finishing) return;  // its completion is already under way
    Finish(*c, generation_);
    if (!E().updating) Compact();
}

// ---- Tweens

namespace {

Tween Make(const float* start, const float* end, int dims, float duration, detail::Setter set) {
    if (!Finite(start, dims) || !Finite(end, dims)) {
        Log::Error("Tweens.To: the start or end value is not a finite number; nothing is tweened");
        return {};
    }
    Engine& e = E();
    if (!e.hooked) {
        e.hooked = true;
        FrameLoop::AddHook(FramePhase::AfterUpdate, UpdateHook);
    }
    TweenCore* c;
    if (e.free.empty()) {
        if (e.made % kBlock == 0) {
            e.blocks.push_back(std::make_unique<TweenCore[]>(kBlock));
            e.coldBlocks.push_back(std::make_unique<TweenCold[]>(kBlock));
        }
        c = &e.blocks.back()[e.made % kBlock];
        c->cold = &e.coldBlocks.back()[e.made % kBlock];
        ++e.made;
    } else {
        c = e.free.back();
        e.free.pop_back();
    }
    c->active = true;
    c->paused = c->realTime = c->useCurve = c->finishing = c->watches = c->fast = false;
    c->ease = Ease::OutQuad;
    c->cold->params = {};
    c->loopType = LoopType::Restart;
    c->loops = 1;
    c->completed = 0;
    c->duration = duration > 0 ? duration : 0;  // also NaN
    c->delay = c->elapsed = 0;
    c->timeScale = 1;
    c->dims = static_cast<std::uint8_t>(dims);
    std::copy_n(start, dims, c->start());
    std::copy_n(end, dims, c->end());
    if (auto* p = std::get_if<float*>(&set)) c->direct = *p;
    c->cold->set = std::move(set);
    e.active.push_back({c, c->generation});
    return detail::TweenAccess::Handle(c);
}

template <class V>
const float* Floats(const V& v) {
    static_assert(sizeof(V) % sizeof(float) == 0);
    return reinterpret_cast<const float*>(&v);
}
}  // namespace

Tween Tweens::To(float& value, float end, float duration) { return Make(&value, &end, 1, duration, &value); }
Tween Tweens::To(Vector2& value, Vector2 end, float duration) {
    return Make(Floats(value), Floats(end), 2, duration, &value.x);
}
Tween Tweens::To(Vector3& value, Vector3 end, float duration) {
    return Make(Floats(value), Floats(end), 3, duration, &value.x);
}
Tween Tweens::To(Color& value, Color end, float duration) {
    return Make(Floats(value), Floats(end), 4, duration, &value.r);
}

Tween Tweens::To(const std::function<float()>& get, std::function<void(float)> set, float end, float duration) {
    float start = get ? get() : 0;
    return Make(&start, &end, 1, duration, std::move(set));
}
Tween Tweens::To(const std::function<Vector2()>& get, std::function<void(Vector2)> set, Vector2 end, float duration) {
    Vector2 start = get ? get() : Vector2{};
    return Make(Floats(start), Floats(end), 2, duration, std::move(set));
}
Tween Tweens::To(const std::function<Vector3()>& get, std::function<void(Vector3)> set, Vector3 end, float duration) {
    Vector3 start = get ? get() : Vector3{};
    return Make(Floats(start), Floats(end), 3, duration, std::move(set));
}
Tween Tweens::To(const std::function<Color()>& get, std::function<void(Color)> set, Color end, float duration) {
    Color start = get ? get() : Color{};
    return Make(Floats(start), Floats(end), 4, duration, std::move(set));
}

int Tweens::KillAll(bool complete) {
    Engine& e = E();
    ++e.updating;  // no compaction while we walk the list
    int count = 0;
    // Only the tweens active now: those started by completion callbacks keep running.
    for (std::size_t i = 0, n = e.active.size(); i < n; ++i) {
        Entry en = e.active[i];
        if (!en.core->active || en.core->generation != en.generation) continue;
        ++count;
        Tween(en.core, en.generation).Kill(complete);
    }
    if (--e.updating == 0) Compact();
    return count;
}

int Tweens::ActiveCount() {
    int n = 0;
    for (const Entry& en : E().active)
        if (en.core->active && en.core->generation == en.generation) ++n;
    return n;
}

std::size_t Tweens::PoolSize() { return E().made; }

void Tweens::Update(float deltaTime, float unscaledDeltaTime) {
    Engine& e = E();
    ++e.updating;
    // Tweens made during this pass start moving with the next update.
    for (std::size_t i = 0, n = e.active.size(); i < n; ++i) {
        Entry en = e.active[i];
        TweenCore& c = *en.core;
        if (!c.active || c.generation != en.generation) continue;
        const float frameStep = c.realTime ? unscaledDeltaTime : deltaTime;
        if (c.fast && frameStep > 0) {
            // Inline path for the common case, a plain float inside its cycle: the same arithmetic
            // as WriteAt for a one-number, non-mirrored tween with no callback due.
            const float elapsed = c.elapsed + frameStep * c.timeScale;
            if (elapsed < c.duration) {
                c.elapsed = elapsed;
                const float e = EaseValue(c.ease, elapsed / c.duration, c.cold->params);
                *c.direct = c.values[0] + (c.values[1] - c.values[0]) * e;
                continue;
            }
        }
        Step(c, en.generation, frameStep);
    }
    if (--e.updating == 0) Compact();
}

}  // namespace engine
