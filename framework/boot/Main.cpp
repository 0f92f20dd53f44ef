#include "framework/boot/Main.h"

#include "engine/core/Application.h"
#include "engine/core/Time.h"
#include "framework/events/DelayEvents.h"

namespace framework {

std::string Main::remotePath() {
    auto i = remoteBundlePath.rfind('/');
    if (i == std::string::npos || i < 10) return remoteBundlePath;
    return remoteBundlePath.substr(0, i);
}

void Main::Awake() { SingletonBehaviour<Main>::Awake(); }

void Main::Update() {
    DelayEvents::Update(engine::Time::smoothDeltaTime(), engine::Time::unscaledDeltaTime());
    // Called through a copy: a callback that clears or replaces itself must not destroy the
    // closure it is running in.
    if (onUpdate) {
        auto call = onUpdate;
        call();
    }
}

void Main::OnDestroy() {
    SingletonBehaviour<Main>::OnDestroy();
    engine::Application::SetSleepTimeout(engine::SleepTimeout::SystemSetting);
    if (onDestroy) {
        auto call = onDestroy;
        call();
    }
    StopAllCoroutines();
}

void Main::OnApplicationFocus(bool) {}

void Main::OnApplicationPause(bool pause) {
    if (pause == m_focusState) return;
    m_focusState = pause;
    if (onFocusChanged) {
        auto call = onFocusChanged;
        call(!pause);
    }
}

}  // namespace framework
