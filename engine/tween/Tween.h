#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/Export.h"
#include "engine/core/AnimationCurve.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/tween/Ease.h"

namespace engine {

// How a tween with several cycles repeats: from the start each time, back and forth (odd cycles
// run the eased motion backwards), or onward by one change per cycle.
enum class LoopType : std::uint8_t { Restart = 0, Yoyo = 1, Incremental = 2 };

namespace detail {
struct TweenCore;
struct TweenAccess;
}

// Handle to a tween. Tweens are pooled: once a tween has finished, been killed or completed its
// handle goes stale, and a stale handle (or an empty one) ignores every call and reads as not
// active, not playing, with 0 completed cycles. Setters return the handle for chaining.
class TOMEVA_API Tween {
public:
    Tween() = default;

    // Still exists: waiting for its delay, running or paused.
    bool IsActive() const;
    // Active and not paused.
    bool IsPlaying() const;
    // Cycles completed so far. An endless loop's count stops at the top of int and from there
    // steps between its two highest values, keeping its odd/even turn.
    int CompletedLoops() const;
    float Duration() const;
    float Delay() const;  // the part of the start delay still to wait
    float TimeScale() const;
    explicit operator bool() const { return IsActive(); }

    // Ease by code (unset and codes beyond the table ease linearly) or by a keyed curve read over
    // normalised time 0..1 (a curve without keys eases linearly). Default: out-quad.
    Tween& SetEase(Ease ease, const EaseParams& params = {});
    Tween& SetEase(const AnimationCurve& curve);
    // The tween's own speed factor. 0, negative and NaN hold the tween where it is.
    Tween& SetTimeScale(float scale);
    // `count` cycles in all; -1 repeats for ever; 0 and other negatives play once.
    Tween& SetLoops(int count, LoopType type = LoopType::Restart);
    // Seconds before the tween moves (counted in the tween's own time); negative and NaN are 0.
    Tween& SetDelay(float seconds);
    // Real time (unaffected by the game's time scale) instead of game time.
    Tween& SetIgnoreTimeScale(bool realTime);
    // The object the tween writes to, and the object its callbacks call into: once either is
    // destroyed the tween stops at its next update (or on a kill or completion) without writing
    // a value or running a callback. Null clears it.
    Tween& SetTarget(const Object* target);
    Tween& SetOwner(const Object* owner);

    // After every update that wrote a value (including the one that completes).
    Tween& OnUpdate(std::function<void()> callback);
    // After each completed cycle, the last one included, before the completion callback.
    Tween& OnStepComplete(std::function<void()> callback);
    // When the last cycle ends, or on Kill(true).
    Tween& OnComplete(std::function<void()> callback);

    void Pause();
    void Play();  // resumes a paused tween
    void TogglePause();
    // Stops the tween. With `complete` it first moves to its final value (where its last cycle
    // ends; for an endless loop, the end value of its current cycle) and runs the update and
    // completion callbacks (not when its target is gone). Safe from inside its own callbacks.
    void Kill(bool complete = false);
    void Complete() { Kill(true); }

    friend bool operator==(const Tween&, const Tween&) = default;

private:
    friend class Tweens;
    friend struct detail::TweenAccess;
    Tween(detail::TweenCore* core, std::uint32_t generation) : core_(core), generation_(generation) {}
    detail::TweenCore* Live() const;
    detail::TweenCore* Edit() const;

    detail::TweenCore* core_ = nullptr;
    std::uint32_t generation_ = 0;
};

// The tween engine: creates tweens and moves every active one once per frame, after the frame's
// LateUpdate. A new tween reads its start value at once, waits its delay and then plays by itself;
// one made during an update (from a callback) starts moving with the next update.
// Start and end values that are not finite are refused: an error line and an empty handle.
// Values given by reference must outlive the tween or belong to its target (SetTarget).
class TOMEVA_API Tweens {
public:
    static Tween To(float& value, float end, float duration);
    static Tween To(Vector2& value, Vector2 end, float duration);
    static Tween To(Vector3& value, Vector3 end, float duration);
    static Tween To(Color& value, Color end, float duration);
    // A tween of anything read by `get` (once, for the start value) and written by `set`.
    static Tween To(const std::function<float()>& get, std::function<void(float)> set, float end, float duration);
    static Tween To(const std::function<Vector2()>& get, std::function<void(Vector2)> set, Vector2 end, float duration);
    static Tween To(const std::function<Vector3()>& get, std::function<void(Vector3)> set, Vector3 end, float duration);
    static Tween To(const std::function<Color()>& get, std::function<void(Color)> set, Color end, float duration);

    // Kills every active tween, completing each first when `complete` is set; safe from inside a
    // tween's callback. Tweens started by those completions keep running. Returns how many.
    static int KillAll(bool complete = false);
    static int CompleteAll() { return KillAll(true); }
    static int ActiveCount();
    // Tween records made so far (active and pooled).
    static std::size_t PoolSize();

    // Moves every active tween by one frame; the frame loop calls it with the frame's steps.
    static void Update(float deltaTime, float unscaledDeltaTime);
};

}  // namespace engine
