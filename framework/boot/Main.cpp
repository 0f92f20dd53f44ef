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
    if (onUpdate) onUpdate();
}

void Main::OnDestroy() {
    SingletonBehaviour<Main>::OnDestroy();
    engine::Application::SetSleepTimeout(engine::SleepTimeout::SystemSetting);
    if (onDestroy) onDestroy();
    StopAllCoroutines();
}

void Main::OnApplicationFocus(bool) {}

void Main::OnApplicationPause(bool pause) {
    if (pause == m_focusState) return;
    m_focusState = pause;
    if (onFocusChanged) onFocusChanged(!pause);
}

}  // namespace framework
