#include "SampleGame.h"

#include <any>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/audio/AudioSystem.h"
#include "engine/content/Assets.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/core/Waits.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Sprite.h"
#include "framework/boot/Main.h"
#include "framework/boot/ProgressConst.h"
#include "framework/boot/UpdateClient.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/events/EventDispatcher.h"
#include "framework/ui/AudioManager.h"
#include "framework/util/DebugLogger.h"

namespace sample {
namespace {

using framework::AssetBundleManager;
using framework::AudioManager;
using framework::DebugLogger;
using framework::EventDispatcher;
using framework::LauncherProgress;
using framework::ProgressConst;

constexpr const char* kNodeName = "SampleGame";

// What the game reads from its configuration item "SampleConfig" (defaults when it is missing).
struct Config {
    std::string scene = "SampleScene";
    std::string texture = "SampleTexture";
    std::string sound = "Click";
    std::string music = "Music";
    int framesPerStage = 2;
};

Config ReadConfig(const std::shared_ptr<engine::content::TextAsset>& item) {
    Config config;
    if (!item) return config;
    const auto doc = nlohmann::json::parse(item->text(), nullptr, false);
    if (!doc.is_object()) {
        DebugLogger::LogError("SampleConfig is not a JSON object; using the defaults");
        return config;
    }
    config.scene = doc.value("scene", config.scene);
    config.texture = doc.value("texture", config.texture);
    config.sound = doc.value("sound", config.sound);
    config.music = doc.value("music", config.music);
    config.framesPerStage = doc.value("framesPerStage", config.framesPerStage);
    return config;
}

// The launcher stages that belong to the game, after its configuration.
constexpr LauncherProgress kGameStages[] = {LauncherProgress::LoadLoginWindow, LauncherProgress::StartConnectIp,
                                            LauncherProgress::StartAutoLogin, LauncherProgress::StartLoadScene};

void Stage(LauncherProgress stage) { EventDispatcher::Dispatch(ProgressConst::UPDATE_LAUNCHER_DESC, std::any(stage)); }

// Swells the node to 112% and back in 0.16 s and plays the sound `click`. A bounce still running
// ends first, so quick clicks never leave the node grown.
void Bounce(engine::Node& node, const std::string& click) {
    static engine::Tween bounce;
    bounce.Complete();
    engine::Ref<engine::Node> target(&node);
    bounce = engine::Tweens::To([target] { return target.Get() ? target.Get()->localScale() : engine::Vector3::One(); },
                                [target](engine::Vector3 s) {
                                    if (engine::Node* n = target.Get()) n->SetLocalScale(s);
                                },
                                {1.12f, 1.12f, 1}, 0.08f)
                 .SetLoops(2, engine::LoopType::Yoyo)
                 .SetTarget(&node);
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound(click);
    DebugLogger::LogWarning("sample start button clicked");
}

engine::Task<void> Frames(int count) {
    for (int i = 0; i < count; ++i) co_await engine::NextFrame{};
}

}  // namespace

void SampleGame::Launch(const std::string& startedBy) {
    if (engine::SceneManager::Find(kNodeName)) {
        DebugLogger::LogWarning("sample game already running; ignoring the start by " + startedBy);
        return;
    }
    DebugLogger::LogWarning("sample game started by " + startedBy);
    engine::Node* node = engine::Node::Create(kNodeName);
    engine::DontDestroyOnLoad(node);
    node->AddComponent<SampleGame>()->cachedStart_ = startedBy == "HotFixMain.LetGo";
}

void SampleGame::Start() { StartCoroutine(Run()); }

engine::Task<void> SampleGame::Run() {
    // Every awaited operation is made in a statement of its own and awaited as a named local:
    // g++ 12 destroys the captures of a lambda inside a temporary awaitable
    // (co_await WaitUntil([p] {...})) twice, so no temporary with a destructor lives in a
    // co_await expression here.
    Stage(LauncherProgress::LoadConfig);
    auto configLoad = AssetBundleManager::LoadAssetAsync<engine::content::TextAsset>("SampleConfig");
    auto configItem = co_await std::move(configLoad);
    const Config config = ReadConfig(configItem);
    co_await Frames(config.framesPerStage);
    for (LauncherProgress stage : kGameStages) {
        Stage(stage);
        co_await Frames(config.framesPerStage);
    }
    EventDispatcher::Dispatch(ProgressConst::DESTROY_LAUNCHER);

    // The load's callback may outlive this routine (the game's node destroyed meanwhile): it
    // shares the result instead of pointing into the routine.
    auto scene = std::make_shared<std::optional<bool>>();
    AssetBundleManager::LoadSceneAsync(config.scene, [scene](bool ok) { *scene = ok; });
    engine::WaitUntil sceneDone([scene] { return scene->has_value(); });
    co_await sceneDone;
    if (**scene)
        DebugLogger::LogWarning("sample scene open: " + engine::SceneManager::Active().name());
    else
        DebugLogger::LogError("sample scene " + config.scene + " did not load");

    auto textureLoad = AssetBundleManager::LoadAssetAsync<engine::content::TextureAsset>(config.texture);
    auto texture = co_await std::move(textureLoad);
    if (texture && texture->texture()) {
        DebugLogger::LogWarning("sample texture " + config.texture + " " + std::to_string(texture->texture()->width()) +
                                "x" + std::to_string(texture->texture()->height()));
        // The player's portrait in the scene's top bar.
        if (engine::Node* avatar = engine::SceneManager::Find("GameUI/TopBar/Avatar"))
            if (auto* image = avatar->GetComponent<engine::Image>()) {
                const auto& t = texture->texture();
                image->SetSprite(engine::Sprite::Create(
                    t, {0, 0, static_cast<float>(t->width()), static_cast<float>(t->height())}, {0.5f, 0.5f}));
            }
    }
    // The sound is loaded now; it plays through the audio manager once the game has one.
    auto soundLoad = AssetBundleManager::LoadAssetAsync<engine::content::AudioClipAsset>(config.sound);
    auto sound = co_await std::move(soundLoad);
    if (sound) DebugLogger::LogWarning("sample sound " + config.sound + " ready");
    // The start button answers a click with a press of its own: a quick bounce and the click.
    if (engine::Node* start = engine::SceneManager::Find("GameUI/StartButton"))
        if (auto* button = start->GetComponent<engine::Button>()) {
            const std::string click = config.sound;
            button->onClick.AddListener([start, click] { Bounce(*start, click); });
        }
    // Music and the click through the boot scene's audio manager.
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->PlayBgm(config.music);
        audio->PlaySound(config.sound);
        DebugLogger::LogWarning("sample music " + config.music + " and sound " + config.sound + " asked for, output " +
                                engine::audio::AudioSystem::outputName());
    } else {
        DebugLogger::LogError("no AudioManager in the boot scene: the sample plays no sound");
    }

    DebugLogger::LogWarning("sample game running");
    // From here a crash is no longer the new module's fault: the boot keeps it as the good one.
    framework::Main::MarkRunning();
    // The cold update has just fetched the newest content; a cached start looks for newer.
    if (cachedStart_) StartCoroutine(UpdateInBackground());
    for (;;) {
        co_await engine::WaitForSecondsRealtime(10);
        DebugLogger::Log("sample game frame " + std::to_string(frames_));
    }
}

engine::Task<void> SampleGame::UpdateInBackground() {
    using framework::UpdateClient;
    using framework::UpdateStatus;
    DebugLogger::LogWarning("sample update: checking for newer content");
    auto checking = UpdateClient::CheckForUpdate();
    framework::UpdateCheck check = co_await std::move(checking);
    DebugLogger::LogWarning("sample update: " + std::string(framework::UpdateStatusName(check.status)) +
                            (check.version.empty() ? "" : " " + check.version) +
                            (check.message.empty() ? "" : " (" + check.message + ")"));
    if (check.status != UpdateStatus::Available) co_return;
    DebugLogger::LogWarning("sample update: downloading " + check.version + ", " + std::to_string(check.downloadBytes) + " bytes");
    auto lastTenth = std::make_shared<int>(-1);
    auto downloading = UpdateClient::DownloadUpdate([lastTenth](double done) {
        if (static_cast<int>(done * 10) == *lastTenth) return;
        *lastTenth = static_cast<int>(done * 10);
        DebugLogger::LogWarning("sample update: downloaded " + std::to_string(*lastTenth * 10) + "%");
    });
    framework::UpdateCheck staged = co_await std::move(downloading);
    if (staged.status == UpdateStatus::Staged)
        DebugLogger::LogWarning("sample update: " + staged.version + " is staged; it runs from the next start");
    else
        DebugLogger::LogError("sample update: " + std::string(framework::UpdateStatusName(staged.status)) + " " +
                              staged.version + " (" + staged.message + ")");
}

}  // namespace sample
