#include "framework/ui/TweenGroup.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

const TweenElement TweenElement::empty{};

void TweenElement::Play(bool forward) const {
    if (TweenBase* t = tween.Get()) t->Play(reverse ? !forward : forward, overrideDelay, overrideDuration);
}

std::string TweenElement::ToString() const {
    TweenBase* t = tween.Get();
    return t ? t->GetNode().name() : "null";
}

void TweenGroup::Awake() { InitializeEvents(); }

void TweenGroup::OnDestroy() {
    // Members outlive their group: take its callback off them.
    ForEachMember([this](const TweenElement&, TweenBase& t) { t.onState.RemoveListener(StateListener()); });
}

void TweenGroup::InitializeEvents() {
    m_playingCount = 0;
    ForEachMember([this](const TweenElement&, TweenBase& t) {
        t.onState.RemoveListener(StateListener());
        t.onState.AddListener(StateListener());
    });
}

void TweenGroup::Play(bool forward) {
    m_played = true;
    ForEachMember([forward](const TweenElement& e, TweenBase&) { e.Play(forward); });
}

void TweenGroup::ReversePlay(bool reverse) {
    m_played = true;
    ForEachMember([reverse](const TweenElement&, TweenBase& t) { t.ReversePlay(reverse); });
}

void TweenGroup::PlayComplete(bool forward) {
    m_played = true;
    ForEachMember([forward](const TweenElement&, TweenBase& t) { t.PlayComplete(forward); });
}

void TweenGroup::ReversePlayComplete(bool reverse) {
    m_played = true;
    ForEachMember([reverse](const TweenElement&, TweenBase& t) { t.ReversePlayComplete(reverse); });
}

void TweenGroup::Kill(bool reset) {
    if (!m_played) return;
    m_played = false;
    m_playingCount = 0;
    ForEachMember([reset](const TweenElement&, TweenBase& t) { t.Kill(reset); });
}

void TweenGroup::Pause() {
    if (!m_played) return;
    m_paused = true;
    ForEachMember([](const TweenElement&, TweenBase& t) { t.Pause(); });
}

void TweenGroup::Resum() {
    if (!m_played) return;
    m_paused = false;
    ForEachMember([](const TweenElement&, TweenBase& t) { t.Resum(); });
}

void TweenGroup::PauseResum(bool pause) {
    if (!m_played) return;
    m_paused = pause;
    ForEachMember([pause](const TweenElement&, TweenBase& t) { t.PauseResum(pause); });
}

void TweenGroup::TogglePause() {
    if (!m_played) return;
    m_paused = !m_paused;
    ForEachMember([](const TweenElement&, TweenBase& t) { t.TogglePause(); });
}

void TweenGroup::OnAnyState(TweenBase* tween, bool start, bool forward) {
    if (!m_played) return;
    const int old = m_playingCount;
    const int count = std::clamp(start ? old + 1 : old - 1, 0, static_cast<int>(tweens.size()));
    m_playingCount = count;
    // A reversed member reports its own direction, the opposite of the group's; its flag turns it
    // back, so the group's events always say which way the group plays, whichever member starts
    // or finishes the run. (Reporting the member's raw direction would tell a listener of the
    // group the opposite of what it asked for whenever a reversed member happens to go first.)
    for (const TweenElement& e : tweens)
        if (e.tween == tween) {
            if (e.reverse) forward = !forward;
            break;
        }
    if (old <= 0 && count > 0) {
        onStart.Invoke(forward);
    } else if (old > 0 && count <= 0) {
        m_played = false;
        onComplete.Invoke(forward);
    }
}

// ---- scene fields

namespace {
// A member as a scene writes it: {"tween": path of the member's node below the group's node
// ("" for the group's own node), "reverse", "overrideDelay", "overrideDuration"}. The member is
// the first tween component on that node.
bool MembersFromJson(TweenGroup& group, const nlohmann::json& j) {
    if (!j.is_array()) return false;
    std::vector<TweenElement> members;
    for (const auto& m : j) {
        if (!m.is_object()) return false;
        TweenElement e;
        if (auto it = m.find("tween"); it != m.end() && !it->is_null()) {
            std::string path;
            if (!engine::FieldFromJson(*it, path)) return false;
            engine::Node* node = group.GetNode().Find(path);
            TweenBase* t = node ? node->GetComponent<TweenBase>() : nullptr;
            if (!t) return false;
            e.tween = t;
        }
        if (auto it = m.find("reverse"); it != m.end() && !engine::FieldFromJson(*it, e.reverse)) return false;
        if (auto it = m.find("overrideDelay"); it != m.end() && !engine::FieldFromJson(*it, e.overrideDelay)) return false;
        if (auto it = m.find("overrideDuration"); it != m.end() && !engine::FieldFromJson(*it, e.overrideDuration))
            return false;
        members.push_back(e);
    }
    group.tweens = std::move(members);
    group.InitializeEvents();  // members set after creation need their callback
    return true;
}
}  // namespace

static const engine::ComponentRegistration tweenGroupReg =
    engine::ComponentRegistry::Register<TweenGroup>("TweenGroup")
        .Field("tweens", MembersFromJson)
        .Listeners("onStart", &TweenGroup::onStart)
        .Listeners("onComplete", &TweenGroup::onComplete)
        .Method("Play", &TweenGroup::Play, true)
        .Method("PlayForward", &TweenGroup::PlayForward)
        .Method("PlayReverse", &TweenGroup::PlayReverse)
        .Method("ReversePlay", &TweenGroup::ReversePlay, true)
        .Method("PlayComplete", &TweenGroup::PlayComplete, true)
        .Method("ReversePlayComplete", &TweenGroup::ReversePlayComplete, true)
        .Method("Kill", &TweenGroup::Kill, false)
        .Method("Pause", &TweenGroup::Pause)
        .Method("Resum", &TweenGroup::Resum)
        .Method("PauseResum", &TweenGroup::PauseResum)
        .Method("ResumPause", &TweenGroup::ResumPause)
        .Method("TogglePause", &TweenGroup::TogglePause);

}  // namespace framework
