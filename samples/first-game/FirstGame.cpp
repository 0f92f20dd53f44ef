// A first game: it takes the launcher through the game's stages and removes it, puts a greeting
// loaded by key and a button on the UI's "Normal" layer, and answers each click with a bounce
// and a click sound. The README's "Your first game" walks through this file.
#include <any>
#include <string>

#include "engine/content/Assets.h"
#include "engine/core/Component.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/core/Task.h"
#include "engine/core/Waits.h"
#include "engine/loader/ModuleEntry.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/Text.h"
#include "framework/boot/ProgressConst.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/events/EventDispatcher.h"
#include "framework/ui/AudioManager.h"
#include "framework/ui/UiManager.h"
#include "framework/util/DebugLogger.h"

namespace first_game {

using framework::EventDispatcher;
using framework::LauncherProgress;
using framework::ProgressConst;

// [stages]
// The launcher shows the stages the game dispatches; "DESTROY_LAUNCHER" removes it.
void Stage(LauncherProgress stage) { EventDispatcher::Dispatch(ProgressConst::UPDATE_LAUNCHER_DESC, std::any(stage)); }
// [stages]

// [ui]
// A UI node under `parent`: `size` at `position` from the parent's centre.
engine::Node* UiNode(const char* name, engine::Node* parent, engine::Vector2 position, engine::Vector2 size) {
    engine::Node* node = engine::Node::Create(name, parent);
    auto* rect = node->AddComponent<engine::RectPlacement>();
    rect->SetAnchoredPosition(position);
    rect->SetSizeDelta(size);
    return node;
}

engine::Text* Label(engine::Node* node, const std::string& text, int size) {
    auto* label = node->AddComponent<engine::Text>();
    label->SetText(text);
    label->SetFontSize(size);
    label->SetAlignment(engine::TextAnchor::MiddleCenter);
    label->SetRaycastTarget(false);  // clicks go through to the button below
    return label;
}
// [ui]

// [click]
// A click: the button swells to 115% and back, and the sound "Click" plays.
void OnClick(engine::Node* button) {
    engine::Tweens::To([button] { return button->localScale(); }, [button](engine::Vector3 s) { button->SetLocalScale(s); },
                       {1.15f, 1.15f, 1}, 0.08f)
        .SetLoops(2, engine::LoopType::Yoyo)
        .SetTarget(button);  // stops by itself if the button goes
    framework::AudioManager::Instance()->PlaySound("Click");
    framework::DebugLogger::LogWarning("first game: clicked");
}
// [click]

// [game]
// The game lives on a node of its own, kept across scene changes, and runs as a routine.
class FirstGame : public engine::Component {
public:
    std::string TypeName() const override { return "FirstGame"; }

protected:
    void Start() override { StartCoroutine(Run()); }

private:
    engine::Task<void> Run() {
        Stage(LauncherProgress::LoadConfig);
        auto load = framework::AssetBundleManager::LoadAssetAsync<engine::content::TextAsset>("Greeting");
        auto greeting = co_await std::move(load);
        for (LauncherProgress stage : {LauncherProgress::LoadLoginWindow, LauncherProgress::StartConnectIp,
                                       LauncherProgress::StartAutoLogin, LauncherProgress::StartLoadScene}) {
            Stage(stage);
            co_await engine::NextFrame{};
        }
        EventDispatcher::Dispatch(ProgressConst::DESTROY_LAUNCHER);

        const std::string text = greeting ? std::string(greeting->text()) : "?";
        engine::Node* layer = framework::UiManager::Instance()->normal();
        Label(UiNode("Greeting", layer, {0, 120}, {900, 60}), text, 40);
        engine::Node* button = UiNode("Button", layer, {0, -60}, {320, 90});
        button->AddComponent<engine::Image>()->SetColor({0.91f, 0.5f, 0.23f, 1});
        button->AddComponent<engine::Button>()->onClick.AddListener([button] { OnClick(button); });
        Label(UiNode("Label", button, {0, 0}, {320, 90}), "<b>Start</b>", 36);
        framework::DebugLogger::LogWarning("first game: on screen, greeting " + text);
    }
};
// [game]

// [entries]
// The two entries the boot calls: StartHotFix.Start after a cold update, HotFixMain.LetGo on a
// cached start. Both start the game once.
void Launch() {
    engine::Node* node = engine::Node::Create("FirstGame");
    engine::DontDestroyOnLoad(node);
    node->AddComponent<FirstGame>();
}

struct HotFixMain {
    void LetGo() { Launch(); }
};
struct StartHotFix {
    static void Start() { Launch(); }
};

constexpr engine::ModuleMethodEntry kMain[] = {engine::DeclareMethod<&HotFixMain::LetGo>("LetGo")};
constexpr engine::ModuleMethodEntry kStart[] = {engine::DeclareStaticMethod<&StartHotFix::Start>("Start")};
constexpr engine::ModuleTypeEntry kTypes[] = {engine::DeclareType<HotFixMain>("HotFixMain", kMain),
                                              engine::DeclareStaticType("StartHotFix", kStart)};
// [entries]

}  // namespace first_game

TOMEVA_MODULE_ENTRY(first_game::kTypes)
