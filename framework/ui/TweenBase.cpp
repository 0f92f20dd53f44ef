/*
 * Runs the life of a single tween for the components derived from it. Every play goes through
 * _Play, which kills the old tween, gets a new one from OnTween, has SetTweener apply ease, loops,
 * delay and callbacks, and then raises the events. Start records the placement that OnReset can
 * restore, while OnEnable and OnDisable resume, restart, pause or reset. Listeners may destroy the
 * component, so methods that go on after an event first test a Ref to themselves.
 */
#include "framework/ui/TweenBase.h"

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

using engine::Ref;
using engine::Tween;

void TweenBase::SetDelayStart(float value) {
    if (value == m_delayStart) return;
    m_delayStart = value;
    // SetTweener hands the delay to a tween when it is made, so a running loop takes a new one
    // only by playing again. Without loop the value waits for the next play.
    if (loop && m_t.IsPlaying()) PlayForward();
}

void TweenBase::SetDuration(float value) {
    if (value == m_duration) return;
    m_duration = value;
    // OnTween fixes the duration when it builds the tween, hence the same restart as for the
    // delay.
    if (loop && m_t.IsPlaying()) PlayForward();
}

void TweenBase::SetEase(engine::Ease value) {
    if (value == m_ease) return;
    m_ease = value;
    // The ease can be changed on the existing tween, so no replay is needed.
    if (loop) SetEase(m_t);
}

void TweenBase::SetTimeScale(float value) {
    if (value == m_timeScale) return;
    m_timeScale = value;
    m_t.SetTimeScale(value);
}

engine::RectPlacement* TweenBase::rc() {
    // The flag, not the pointer, marks the lookup as done, so a node without a rect placement is
    // not searched again on each call.
    if (!m_rcState) {
        m_rcState = true;
        m_rc = GetNode().GetComponent<engine::RectPlacement>();
    }
    return m_rc.Get();
}

// ---- play

void TweenBase::_Play(bool forward) {
    Ref<TweenBase> self(this);
    if (startVisible) GetNode().SetActive(true);
    if (!self) return;  // activating the node destroyed this component
    m_paused = false;
    // Must be set before OnTween, which picks its start and end values by it.
    m_forward = forward;
    // The old tween has to stop before OnTween applies the start value, or both would write the
    // same property.
    m_t.Kill();
    m_t = OnTween();
    SetTweener(m_t);
    m_playing = m_t.IsActive();
    onStart.Invoke(m_forward);
    if (!self) return;
    onState.Invoke(this, true, m_forward);
}

void TweenBase::Play(bool forward) { _Play(forward); }

void TweenBase::Play(bool forward, float overrideDelay, float overrideDuration) {
    const float delay = m_delayStart, length = m_duration;
    // An override of -1 or less keeps the field. With m_delayStart at 0.5, an override of 0 plays
    // without delay and the field then returns to 0.5; an override of -1 plays with 0.5.
    if (overrideDelay > -1) m_delayStart = overrideDelay;
    if (overrideDuration > -1) m_duration = overrideDuration;
    Ref<TweenBase> self(this);
    _Play(forward);
    if (!self) return;
    // OnTween and SetTweener have already read the fields, so putting them back does not alter the
    // new tween.
    m_delayStart = delay;
    m_duration = length;
}

void TweenBase::PlayComplete(bool forward) {
    Ref<TweenBase> self(this);
    _Play(forward);
    if (!self) return;
    // A separate handle is kept because OnComplete empties m_t while the kill is still running.
    Tween t = m_t;
    t.Kill(true);  // runs OnComplete with its events
    if (!self) return;
    // A listener may have started another tween during completion; that one stays, and only the
    // tween played here is cleared.
    if (m_t == t) {
        m_t = {};
        m_playing = false;
    }
}

// ---- pause and kill

void TweenBase::Pause() {
    // Recorded even when there is no tween: Start plays automatically only while this is false,
    // and OnEnable and OnDestroy use it to tell a requested pause from the one OnDisable makes.
    m_paused = true;
    m_t.Pause();
}

void TweenBase::Resum() {
    m_paused = false;
    m_t.Play();
}

void TweenBase::PauseResum(bool pause) {
    m_paused = pause;
    if (pause)
        m_t.Pause();
    else
        m_t.Play();
}

void TweenBase::TogglePause() {
    m_paused = !m_paused;
    m_t.TogglePause();
}

void TweenBase::Kill(bool reset) {
    m_paused = false;
    m_t.Kill();
    m_t = {};
    // The state is cleared before the reset and the event, so an onKill listener that plays again
    // keeps its new tween.
    m_playing = false;
    Ref<TweenBase> self(this);
    if (reset) OnReset();
    if (!self) return;
    onKill.Invoke(reset);
}

// ---- the tween

void TweenBase::SetEase(Tween& t) {
    if (!t.IsActive()) return;
    // The curve counts only while the ease is Unset. Unset with an empty curve falls back to
    // Linear, and any other ease wins over the curve.
    if (m_ease == engine::Ease::Unset && curve.length() > 0)
        t.SetEase(curve);
    else
        t.SetEase(m_ease == engine::Ease::Unset ? engine::Ease::Linear : m_ease);
}

Tween TweenBase::SetTweener(Tween t) {
    if (!t.IsActive()) return t;
    SetEase(t);
    t.SetTimeScale(m_timeScale);
    // The step callback is attached only here, so onStepComplete stays silent when loop is off.
    if (loop) t.SetLoops(loopCount, loopType).OnStepComplete([this] { OnStepComplete(); });
    t.SetDelay(m_delayStart);
    t.SetIgnoreTimeScale(ignoreTimeScale);
    // The engine runs these only while this component exists (OnDestroy also takes them off).
    t.OnComplete([this] { OnComplete(); }).SetOwner(this);
    return t;
}

void TweenBase::OnComplete() {
    // The tween is over before the events run, so a listener that plays again keeps its new tween.
    m_t = {};
    m_playing = false;
    m_paused = false;
    Ref<TweenBase> self(this);
    onComplete.Invoke(m_forward);
    if (!self) return;
    onState.Invoke(this, false, m_forward);
}

// One completed cycle raises false, two raise true, three raise false again.
void TweenBase::OnStepComplete() { onStepComplete.Invoke(m_t.CompletedLoops() % 2 == 0); }

void TweenBase::OnReset() {
    // Before Start has run there are no recorded values to restore.
    if (!m_started || resetType() == 0) return;
    // Each constant is a bit number, not a mask: a result of 9 is 1 + 8, position and size, and 5
    // is 1 + 4, position and scale.
    const int bits = resetType();
    engine::Node& node = GetNode();
    if (auto* r = rc()) {
        if (bits & (1 << RESET_POSITION)) r->SetAnchoredPosition({m_startPosition.x, m_startPosition.y});
        if (bits & (1 << RESET_SIZE)) {
            // Start recorded the measured width and height of the rect, so they go back as sizes
            // under the current anchors.
            r->SetSizeWithCurrentAnchors(engine::Axis::Horizontal, m_startSize.x);
            r->SetSizeWithCurrentAnchors(engine::Axis::Vertical, m_startSize.y);
        }
    } else if (bits & (1 << RESET_POSITION)) {
        // Without a rect placement the size bit has no effect.
        node.SetLocalPosition(m_startPosition);
    }
    if (bits & (1 << RESET_ROTATION)) node.SetLocalEulerAngles(m_startRotation);
    if (bits & (1 << RESET_SCALE)) node.SetLocalScale(m_startScale);
}

// ---- life

void TweenBase::Start() {
    m_started = true;
    engine::Node& node = GetNode();
    if (auto* r = rc()) {
        engine::Vector2 p = r->anchoredPosition();
        m_startPosition = {p.x, p.y, 0};
        engine::Rect box = r->rect();
        m_startSize = {box.width, box.height, 0};
    } else {
        m_startPosition = node.localPosition();
        m_startSize = {};
    }
    m_startRotation = node.localEulerAngles();
    m_startScale = node.localScale();
    // Comes last because OnTween may change the very values recorded above.
    if (autoStart && !m_paused) _Play(true);
}

void TweenBase::OnEnable() {
    if (m_t.IsActive()) {
        if (!m_paused) m_t.Play();
    } else if (autoStart && !oneShot && !m_firstEnable) {
        // The first enabling is left out because Start makes the first automatic play; later ones
        // replay from here.
        _Play(true);
    }
    m_firstEnable = false;
}

void TweenBase::OnDisable() {
    // The reset needs both oneShot off and an inactive node. Disabling only the component on an
    // active node takes the pause branch.
    if (!oneShot && !GetNode().activeInHierarchy()) {
        if (autoStart) {
            // Killed directly, not through Kill, so onKill is not raised. Emptying m_t lets
            // OnEnable start a fresh play instead of resuming.
            m_t.Kill();
            m_t = {};
            m_playing = false;
        }
        OnReset();
    } else {
        m_t.Pause();  // m_paused untouched: enabling resumes
    }
}

void TweenBase::OnDestroy() {
    onStart.RemoveAllListeners();
    onComplete.RemoveAllListeners();
    onState.RemoveAllListeners();
    m_playing = false;
    // The motion outlives the component: the tween runs on to its end on its target (which stops
    // it when the target goes), but its callbacks would reach this component, so they go, and so
    // does the owner watch that would otherwise stop the tween with it. The disabling before this
    // paused it; it moves on unless it was paused by request.
    m_t.OnStepComplete(nullptr).OnComplete(nullptr).SetOwner(nullptr);
    if (!m_paused) m_t.Play();
}

// ---- scene fields

namespace {
// Reads keys in array order, each as a [time, value] pair or an object with both names: [[0, 0],
// [1, 1]] gives two keys, while a three-number entry fails the whole curve.
bool CurveFromJson(const nlohmann::json& j, engine::AnimationCurve& out) {
    if (!j.is_array()) return false;
    // Filled apart from the result, so a bad key leaves the component's existing curve unchanged.
    engine::AnimationCurve c;
    for (const auto& k : j) {
        engine::Keyframe key;
        if (k.is_array() && k.size() == 2) {
            if (!engine::FieldFromJson(k[0], key.time) || !engine::FieldFromJson(k[1], key.value)) return false;
        } else if (k.is_object() && k.contains("time") && k.contains("value")) {
            if (!engine::FieldFromJson(k["time"], key.time) || !engine::FieldFromJson(k["value"], key.value)) return false;
        } else {
            return false;
        }
        c.keys.push_back(key);
    }
    out = std::move(c);
    return true;
}
}  // namespace

// TweenBase names this struct as a friend, which lets it take pointers to protected fields such as
// m_duration. The cast on Play picks the overload with one argument, since the bare name would be
// ambiguous.
struct TweenBaseFields {
    static engine::ComponentRegistration Register() {
        return engine::ComponentRegistry::Register<TweenBase>("TweenBase")
            .Field("m_playing", &TweenBase::m_playing)
            .Field("autoStart", &TweenBase::autoStart)
            .Field("oneShot", &TweenBase::oneShot)
            .Field("currentAsFrom", &TweenBase::currentAsFrom)
            .Field("ignoreTimeScale", &TweenBase::ignoreTimeScale)
            .Field("startVisible", &TweenBase::startVisible)
            .Field("m_delayStart", &TweenBase::m_delayStart)
            .Field("m_duration", &TweenBase::m_duration)
            .Field("m_timeScale", &TweenBase::m_timeScale)
            .Field("m_ease", &TweenBase::m_ease)
            .Field("loop", &TweenBase::loop)
            .Field("loopCount", &TweenBase::loopCount)
            .Field("loopType", &TweenBase::loopType)
            .Field("curve", [](TweenBase& t, const nlohmann::json& j) { return CurveFromJson(j, t.curve); })
            .Field("m_paused", &TweenBase::m_paused)
            .Listeners("onStart", &TweenBase::onStart)
            .Listeners("onComplete", &TweenBase::onComplete)
            .Listeners("onStepComplete", &TweenBase::onStepComplete)
            .Listeners("onKill", &TweenBase::onKill)
            .Method("Play", static_cast<void (TweenBase::*)(bool)>(&TweenBase::Play), true)
            .Method("PlayForward", &TweenBase::PlayForward)
            .Method("PlayReverse", &TweenBase::PlayReverse)
            .Method("ReversePlay", &TweenBase::ReversePlay, true)
            .Method("PlayComplete", &TweenBase::PlayComplete, true)
            .Method("ReversePlayComplete", &TweenBase::ReversePlayComplete, true)
            .Method("Pause", &TweenBase::Pause)
            .Method("Resum", &TweenBase::Resum)
            .Method("PauseResum", &TweenBase::PauseResum)
            .Method("ResumPause", &TweenBase::ResumPause)
            .Method("TogglePause", &TweenBase::TogglePause)
            .Method("Kill", &TweenBase::Kill, false);
    }
};

static const engine::ComponentRegistration tweenBaseReg = TweenBaseFields::Register();

}  // namespace framework
