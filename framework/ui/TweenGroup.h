#pragma once
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "framework/ui/TweenBase.h"

namespace framework {

// One member of a tween group: the tween component, whether it plays against the group's
// direction, and a delay and duration to use instead of its own (-1 or less keeps its own).
struct TOMEVA_API TweenElement {
    engine::Ref<TweenBase> tween;
    bool reverse = false;
    float overrideDelay = 0;
    float overrideDuration = 0;

    // Every field zero or none.
    static const TweenElement empty;

    // The tween is set and not destroyed.
    bool present() const { return static_cast<bool>(tween); }
    // Plays the member in `forward`, turned round when `reverse` is set, with the overrides.
    void Play(bool forward) const;
    // The name of the tween's node, or "null".
    std::string ToString() const;
};

// Plays a list of tween components as one animation: forwards play, pause and kill requests to
// its members and counts the running ones, raising onStart when the first starts and onComplete
// when the last has finished.
class TOMEVA_API TweenGroup : public engine::Component {
public:
    std::vector<TweenElement> tweens;
    OnState onStart;
    OnState onComplete;

    bool playing() const { return m_playingCount > 0; }
    bool paused() const { return m_paused; }
    int playingCount() const { return m_playingCount; }

    // Resets the count and attaches this group's state callback to every present member, once.
    void InitializeEvents();
    void Play(bool forward = true);
    void PlayForward() { Play(true); }
    void PlayReverse() { Play(false); }
    // These call the members directly: member `reverse` flags and overrides are not applied.
    void ReversePlay(bool reverse = true);
    void PlayComplete(bool forward = true);
    void ReversePlayComplete(bool reverse = true);
    // The rest do nothing unless a play request is under way.
    void Kill(bool reset = false);
    void Pause();
    void Resum();
    void PauseResum(bool pause);
    void ResumPause(bool resum) { PauseResum(!resum); }
    void TogglePause();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void OnAnyState(TweenBase* tween, bool start, bool forward);
    OnTweenState::Listener StateListener() { return {this, &TweenGroup::OnAnyState}; }
    // Runs `f` on every present member, in list order, over a copy (a member may change the list).
    template <class F>
    void ForEachMember(F&& f) {
        std::vector<TweenElement> members = tweens;
        for (const TweenElement& e : members)
            if (TweenBase* t = e.tween.Get()) f(e, *t);
    }

    bool m_paused = false;
    int m_playingCount = 0;
    bool m_played = false;
};

}  // namespace framework
