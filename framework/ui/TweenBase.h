#pragma once
#include <functional>
#include <string>

#include "engine/Export.h"
#include "engine/core/AnimationCurve.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/tween/Tween.h"
#include "engine/ui/RectPlacement.h"

namespace framework {

class TweenBase;

// An event with one bool: the direction of a play, or the reset flag of a kill.
using OnState = engine::Event<bool>;
// The state callback a group attaches to its members: (tween, started, forward).
using OnTweenState = engine::Event<TweenBase*, bool, bool>;

// Names the property that the scene editor sets when a field is edited. Nothing reads it at run time.
class TOMEVA_API SetAttribute {
public:
    explicit SetAttribute(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Something that reports the end of a UI animation through a callback.
class IUIAnimationComplete {
public:
    virtual ~IUIAnimationComplete() = default;
    virtual const std::function<void()>& onComplete() const = 0;
    virtual void SetOnComplete(std::function<void()> callback) = 0;
};

// Base of the tween components: owns one tween at a time and gives every component the same
// life (automatic start, play either way, pause, complete at once, kill with or without a reset,
// loops) and the same state events. A derived component builds the tween for its property in
// OnTween and says what OnReset restores through resetType (or overrides OnReset).
class TOMEVA_API TweenBase : public engine::Component {
public:
    // Bit numbers within resetType.
    static constexpr int RESET_POSITION = 0;
    static constexpr int RESET_ROTATION = 1;
    static constexpr int RESET_SCALE = 2;
    static constexpr int RESET_SIZE = 3;

    // --- scene fields
    bool autoStart = true;        // play forward before the first frame tick and on re-enabling
    bool oneShot = true;          // false: deactivating the node kills and resets, reactivating restarts
    bool currentAsFrom = false;   // start from the property's current value
    bool ignoreTimeScale = false; // real time instead of game time
    bool startVisible = true;     // activate the node whenever a play starts
    OnState onStart;              // the direction, when a play starts
    OnState onComplete;           // the direction, when the tween completes
    OnState onStepComplete;       // after each cycle of a looping tween: true after an even count
    OnState onKill;               // the reset flag, when killed
    bool loop = false;            // apply loopCount and loopType
    int loopCount = 1;            // cycles, -1 for ever
    engine::LoopType loopType = engine::LoopType::Restart;
    engine::AnimationCurve curve; // the ease when the ease code is 0 and the curve has keys
    OnTweenState onState;         // for groups

    // --- properties
    float delayStart() const { return m_delayStart; }
    // A different value restarts a looping tween that is playing.
    void SetDelayStart(float value);
    float duration() const { return m_duration; }
    void SetDuration(float value);
    engine::Ease ease() const { return m_ease; }
    // A different value is applied again to the current tween when `loop` is set.
    void SetEase(engine::Ease value);
    float timeScale() const { return m_timeScale; }
    void SetTimeScale(float value);
    bool playing() const { return m_playing; }
    bool paused() const { return m_paused; }
    bool forward() const { return m_forward; }
    // The current tween (empty when none).
    const engine::Tween& tween() const { return m_t; }

    // --- play
    void Play(bool forward = true);
    // Plays once with this delay and duration where they are greater than -1; the fields keep
    // their values.
    void Play(bool forward, float overrideDelay, float overrideDuration);
    void ReversePlay(bool reverse = true) { Play(!reverse); }
    void PlayForward() { Play(true); }
    void PlayReverse() { Play(false); }
    // Plays and completes at once: the property ends at its end value.
    void PlayComplete(bool forward = true);
    void ReversePlayComplete(bool reverse = true) { PlayComplete(!reverse); }

    // --- pause and kill
    void Pause();
    void Resum();
    void PauseResum(bool pause);
    void ResumPause(bool resum) { PauseResum(!resum); }
    void TogglePause();
    // Stops without completing; with `reset` the start state comes back. Raises onKill only.
    void Kill(bool reset = false);

protected:
    TweenBase() = default;  // abstract: only the derived components are made

    // The parts (bits numbered by the constants above) that OnReset restores.
    virtual int resetType() const { return 0; }
    void Start() override;
    virtual void SetEase(engine::Tween& t);
    virtual engine::Tween SetTweener(engine::Tween t);
    // Puts the property at its start value and returns the tween to its end value, or an empty
    // tween when there is nothing to animate.
    virtual engine::Tween OnTween() { return {}; }
    virtual void OnComplete();
    virtual void OnStepComplete();
    virtual void OnReset();

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // The node's rect placement, or null for a node that is not a UI node; looked up once.
    engine::RectPlacement* rc();

    // The common direction rule of the components: start and end values.
    template <class V>
    V StartValue(const V& current, const V& from, const V& to) const {
        return currentAsFrom ? current : (m_forward ? from : to);
    }
    template <class V>
    V EndValue(const V& from, const V& to) const { return m_forward ? to : from; }

    bool m_playing = false;
    float m_delayStart = 0;  // SetAttribute("delayStart")
    float m_duration = 1;    // SetAttribute("duration")
    float m_timeScale = 1;   // SetAttribute("timeScale")
    engine::Ease m_ease = engine::Ease::Linear;  // SetAttribute("ease")
    engine::Tween m_t;
    bool m_firstEnable = true;
    bool m_forward = true;
    bool m_paused = false;
    engine::Vector3 m_startPosition;
    engine::Vector3 m_startSize;
    engine::Vector3 m_startRotation;
    engine::Vector3 m_startScale = engine::Vector3::One();
    bool m_rcState = false;
    engine::Ref<engine::RectPlacement> m_rc;
    bool m_started = false;

private:
    friend struct TweenBaseFields;
    void _Play(bool forward);
};

}  // namespace framework
