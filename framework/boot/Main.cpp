#include "framework/boot/Main.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/ErrorText.h"
#include "engine/core/LogViewer.h"
#include "engine/core/Time.h"
#include "framework/boot/BootGuard.h"
#include "framework/util/FUtil.h"
#include "framework/events/DelayEvents.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"

namespace framework {

namespace {
const engine::ComponentRegistration kMain = engine::ComponentRegistry::Register<Main>("Main");
}  // namespace

std::string Main::remotePath() {
    auto i = remoteBundlePath.rfind('/');
    if (i == std::string::npos || i < 10) return remoteBundlePath;
    return remoteBundlePath.substr(0, i);
}

std::string Main::versionPath() const { return EUtil::externalDataPath() + "/dll/version.text"; }

void Main::Awake() { SingletonBehaviour<Main>::Awake(); }

void Main::Start() {
    engine::Application::SetTargetFrameRate(30);
    engine::Application::SetRunInBackground(true);
    engine::Application::SetSleepTimeout(engine::SleepTimeout::NeverSleep);

    // The boot scene carries the log viewer on a child of this node; without it the start-up
    // stops here, before the boot decision.
    engine::LogViewer* viewer = nullptr;
    for (auto& child : GetNode().children())
        if ((viewer = child->GetComponent<engine::LogViewer>())) break;
    if (!viewer) throw std::runtime_error("Main: the boot scene has no in-game log viewer below the boot controller's node");
    viewer->SetEnabled(!IsProd);

    DebugLogger::IsLogger = !IsProd;

    // Temporary files of writes that a killed process never finished: in dll/ and beside the
    // settings (the content system sweeps its own folders).
    engine::RemoveAtomicLeftovers(EUtil::externalDataPath() + "dll");
    engine::RemoveAtomicLeftovers(engine::Application::persistentDataPath());

    // A rollback or a staged update changes the stored version, so the guard goes first.
    BootGuard::Recover();

    std::error_code ec;
    if (std::filesystem::exists(versionPath(), ec))
        m_localVerison = EUtil::LoadTextFile("dll/version.text", false, true);
    else
        m_localVerison = "0.0.0";
    DebugLogger::LogWarning("local version = " + m_localVerison + " ");

    m_isUseDatabase = false;

    m_InstallApkPath = engine::Application::persistentDataPath() + "/Tomeva.apk";
    if (std::filesystem::exists(m_InstallApkPath, ec)) std::filesystem::remove(m_InstallApkPath, ec);

    LetGo();
}

void Main::Update() {
    BootGuard::Tick(m_gameStarted);
    DelayEvents::Update(engine::Time::smoothDeltaTime(), engine::Time::unscaledDeltaTime());
    // Called through a copy: a callback that clears or replaces itself must not destroy the
    // closure it is running in.
    if (onUpdate) {
        auto call = onUpdate;
        call();
    }
}

void Main::OnDestroy() {
    // Quitting normally after the entry returned is no failed start.
    if (m_gameStarted && !IsErrorShown() && m_errorText.empty()) BootGuard::Pass("the game quit normally");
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

void Main::SetErrorLine(engine::Text* error) { m_error = error; }

void Main::ShowError(const std::string& error) {
    m_errorText = error;
    if (engine::Text* line = m_error.Get()) {
        line->GetNode().SetActive(true);
        FUtil::SetText(line, error);
    }
}

void Main::HideError() {
    if (engine::Text* line = m_error.Get()) line->GetNode().SetActive(false);
}

bool Main::IsErrorShown() const {
    engine::Text* line = m_error.Get();
    return line && line->GetNode().activeSelf();
}

bool Main::DeleteHotFixGoCache() {
    std::string path = EUtil::externalDataPath() + "/dll/HotFixGo.bytes";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    DebugLogger::LogWarning("有修改framework.dll的内容,重新打包后,需删除HotFixGo.dll,走冷更逻辑");
    std::filesystem::remove(path, ec);
    // The digest belongs to the module: without the module it only could vouch for a stranger.
    std::filesystem::remove(path + kDigestSuffix, ec);
    return true;
}

void Main::LetGo() { StartCoroutine(LetGoRoutine()); }

engine::Task<void> Main::LetGoRoutine() {
    std::exception_ptr failure;
    try {
        co_await BootDecision();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string text = engine::DescribeException(failure);
        BootGuard::NoteFailure(text.substr(0, text.find('\n')));
        ShowError(text);
    }
    m_bootFinished = true;
}

void Main::MarkRunning() { BootGuard::Pass("the game code marked it running"); }

}  // namespace framework
