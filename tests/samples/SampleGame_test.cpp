// The sample game as the player gets it: its content packed and signed by the build, served on
// loopback, downloaded through the content facade, its module started from the downloaded bytes.
#include <algorithm>
#include <any>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "apps/tomeva-content/ContentTool.h"
#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/OfflineAudioDevice.h"
#include "engine/content/Assets.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/loader/MetadataImage.h"
#include "engine/loader/Module.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputFeed.h"
#include "engine/net/WebRequest.h"
#include "framework/boot/ProgressConst.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/ui/AudioManager.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"
#include "tests/support/EventWatcher.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestKit.h"
#include "tests/support/TempDir.h"

namespace {

using framework::AssetBundleManager;
using framework::LauncherProgress;
using framework::ProgressConst;

// The server publishes this same folder, so what the tests read from disk is what the game
// downloads.
const std::filesystem::path kContent = TOMEVA_SAMPLE_CONTENT_DIR;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which the JSON parse in the callers rejects by throwing.
std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SampleContent, IsSignedWholeAndCarriesThePlayersVersion) {
    // VerifyContent answers with a list, and an empty one is the pass; comparing whole vectors
    // prints the entries when it is not.
    EXPECT_EQ(tomeva::content::VerifyContent(kContent.string(), TOMEVA_SAMPLE_TRUSTED_KEY), std::vector<std::string>{});
    const auto info = nlohmann::json::parse(ReadText(kContent / "VersionInfo.json"));
    EXPECT_EQ(info.at("version"), TOMEVA_PROJECT_VERSION_TEXT);
    EXPECT_EQ(info.at("downLoadAndroid"), "downLoadAndroid");
    const auto keys = nlohmann::json::parse(ReadText(kContent / "downLoadAndroid/keys.txt")).get<std::vector<std::string>>();
    std::vector<std::string> wanted = {"HotFix", "HotFixGo", "SampleConfig", "SampleScene", "SampleTexture", "Click", "Music"};
    // The ABI libraries are wanted too, because the launcher test below loads each of them by name
    // before it starts the module.
    wanted.insert(wanted.end(), engine::AbiLibraryNames().begin(), engine::AbiLibraryNames().end());
    // Extra keys are allowed; only an absent one fails, and the loop goes on so that one run names
    // them all.
    for (const std::string& key : wanted) EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
}

// The player's world around the sample: a data directory, the content served on loopback, a
// content system that trusts the build's key.
class SampleWorld : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the watcher and the log capture go first and this
    // directory outlives the server.
    testing_support::TempDir data;
    // The options are filled in by a lambda called on the spot, which lets the server be built
    // with them as a member initializer.
    tomeva::content::ContentServer server{[] {
        tomeva::content::ContentServerOptions o;
        o.root = kContent.string();
        o.keepAliveSeconds = 0;
        return o;
    }()};
    testing_support::LogCapture logs;
    testing_support::EventWatcher events;

    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        engine::Application::SetDataPath(data.Str());
        engine::Application::SetPersistentDataPath((data.Path() / "persistent").string());
        // This follows the two path setters, so that paths cached under an earlier test's
        // directories are not used for this one.
        framework::EUtil::ResetCachedPaths();
        AssetBundleManager::ResetForTests();
        server.Start();
        engine::content::ContentSettings settings;
        // The address is asked for when the callback runs, not when it is set. It captures the
        // fixture, so these settings must not be used after the fixture is gone; TearDown replaces
        // them.
        settings.remoteUrl = [this] { return server.BaseUrl() + "/downLoadAndroid"; };
        settings.trustedKeyFile = TOMEVA_SAMPLE_TRUSTED_KEY;
        engine::content::ContentSystem::Configure(settings);
        framework::DebugLogger::IsLogger = true;
        engine::audio::AudioSettings audio;
        // With offline output the test itself asks for sound through Render and reads the mix back
        // through Captured, so no sound card or real time is involved.
        audio.output = engine::audio::AudioOutput::Offline;
        engine::audio::AudioSystem::Start(audio);
        // The boot scene's audio manager, which the game plays through.
        engine::Node::Create("AudioManager")->AddComponent<framework::AudioManager>();
        // And its input event system, kept across the game's scene change as the boot scene's is.
        engine::Node* input = engine::Node::Create("EventSystem");
        input->AddComponent<engine::EventSystem>();
        engine::DontDestroyOnLoad(input);
        engine::InputFeed::Clear();
    }
    // The world is reset before the audio system that its AudioManager plays through is shut down,
    // and the content settings are replaced while the server member still exists. The cached paths
    // are reset last, after the data paths have been emptied.
    void TearDown() override {
        engine::InputFeed::Clear();
        engine::FrameLoop::ResetWorld();
        engine::audio::AudioSystem::Shutdown();
        AssetBundleManager::ResetForTests();
        engine::content::ContentSystem::Configure({});
        framework::DebugLogger::IsLogger = false;
        engine::Application::SetDataPath("");
        engine::Application::SetPersistentDataPath("");
        framework::EUtil::ResetCachedPaths();
    }

    // Each frame advances the game by 1/30 second, so the default cap of 3000 frames is 100
    // seconds of game time. False means that the cap ran out before the condition held.
    bool Pump(const std::function<bool()>& done, int maxFrames = 3000) {
        return net_test::PumpUntil(done, maxFrames, [] { engine::FrameLoop::Step(1.0 / 30); }) > 0;
    }
    // Drives a task to its end by running frames, since the test body cannot await it. The task's
    // own exception is rethrown here, so it reaches the test as it was thrown; a void task has no
    // value to unpack.
    template <class T>
    T Run(engine::Task<T> task) {
        auto outcome = engine::SpawnWithResult(std::move(task));
        EXPECT_TRUE(Pump([&] { return outcome->done; }));
        if (outcome->error) std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<T>) return *outcome->value;
    }
    // Keeps the order in which the updates were heard and leaves out other events. A record whose
    // param1 holds another type makes any_cast throw.
    std::vector<LauncherProgress> Stages() const {
        std::vector<LauncherProgress> stages;
        for (const auto& h : events.All())
            if (h.event == ProgressConst::UPDATE_LAUNCHER_DESC) stages.push_back(std::any_cast<LauncherProgress>(h.record.param1));
        return stages;
    }
};

TEST_F(SampleWorld, TheDownloadedModuleTakesTheLauncherToItsEndAndOpensItsScene) {
    ASSERT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
    const auto keys = nlohmann::json::parse(ReadText(kContent / "downLoadAndroid/keys.txt")).get<std::vector<std::string>>();
    // Every published key is requested, so the loads below find their assets among the updated
    // content.
    Run(AssetBundleManager::UpdateContent(std::optional(keys)));

    for (const std::string& name : engine::AbiLibraryNames()) {
        auto image = Run(AssetBundleManager::LoadAssetAsync<engine::content::BytesAsset>(name));
        // Stops the test here, because the next line dereferences the image.
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(engine::SupplementMetadata(image->bytes(), engine::MetadataMode::Superset), engine::MetadataError::OK) << name;
    }
    auto hotFix = Run(AssetBundleManager::LoadAssetAsync<engine::content::BytesAsset>("HotFix"));
    ASSERT_TRUE(hotFix);
    auto module = engine::Module::Load(hotFix->bytes(), {.name = "HotFix"});

    // Both watches must be in place before Start is invoked: the watcher records only what is sent
    // after it has been registered.
    events.Watch(ProgressConst::UPDATE_LAUNCHER_DESC);
    events.Watch(ProgressConst::DESTROY_LAUNCHER);
    module->GetType("StartHotFix")->GetMethod("Start")->Invoke();
    // The start goes on over many frames, so its log line marks the end. On a timeout the captured
    // log is printed to show how far it got.
    ASSERT_TRUE(Pump([&] { return logs.Contains("sample game running"); })) << ::testing::PrintToString(logs.Texts());

    // Comparing the whole list makes a skipped, repeated or swapped stage fail.
    EXPECT_EQ(Stages(), (std::vector<LauncherProgress>{LauncherProgress::LoadConfig, LauncherProgress::LoadLoginWindow,
                                                       LauncherProgress::StartConnectIp, LauncherProgress::StartAutoLogin,
                                                       LauncherProgress::StartLoadScene}));
    ASSERT_FALSE(events.All().empty());
    // Both watched events share one list, so being last in it means that no progress update came
    // after the launcher was destroyed.
    EXPECT_EQ(events.All().back().event, ProgressConst::DESTROY_LAUNCHER);
    EXPECT_EQ(events.Count(ProgressConst::DESTROY_LAUNCHER), 1);
    EXPECT_EQ(engine::SceneManager::Active().name(), "SampleScene");
    EXPECT_NE(engine::SceneManager::Find("World/Player"), nullptr);
    EXPECT_TRUE(logs.Contains("sample texture SampleTexture 64x64"));
    EXPECT_TRUE(logs.Contains("sample sound Click ready"));

    // The game's music loops and its click plays, mixed by the offline device.
    auto* audio = framework::AudioManager::Instance();
    ASSERT_TRUE(audio);
    // The music need not be playing in the frame that logged the start, so frames run until it is.
    ASSERT_TRUE(Pump([&] { return audio->bgm()->isPlaying(); }));
    ASSERT_TRUE(audio->bgm()->clip());
    EXPECT_EQ(audio->bgm()->clip()->name(), "Music");
    EXPECT_GT(audio->bgm()->clip()->length(), 3.5);
    EXPECT_TRUE(audio->sound()->isPlaying());
    auto* device = engine::audio::AudioSystem::offlineDevice();
    device->Render(48000 * 5);  // longer than the music: it loops
    const auto mixed = device->Captured();
    // The largest absolute sample in a half-open range of indices into the captured mix.
    auto peak = [&](std::size_t from, std::size_t to) {
        float p = 0;
        for (std::size_t i = from; i < to; ++i) p = std::max(p, std::fabs(mixed[i]));
        return p;
    };
    // The halves are measured apart, so a mix that falls silent for the whole second half fails
    // even if the first was loud.
    EXPECT_GT(peak(0, mixed.size() / 2), 0.05f);
    EXPECT_GT(peak(mixed.size() / 2, mixed.size()), 0.05f);
    EXPECT_TRUE(audio->bgm()->isPlaying());

    // A click on the start button shows: the pressed look while held, then a bounce and the click.
    engine::Node* start = engine::SceneManager::Find("GameUI/StartButton");
    ASSERT_TRUE(start);
    auto* face = start->GetComponent<engine::Image>();
    const auto* button = start->GetComponent<engine::Button>();
    // Taken before the click because the music and the earlier sound may already count; only the
    // difference is checked.
    const std::size_t playing = engine::audio::AudioSystem::PlaybackCount();
    auto mouse = [](bool pressed) {
        // On a 1280 x 720 screen, 640 is half the width and 170 is 360 - 190, the button's offset
        // below the middle, with y counted from the bottom.
        engine::InputFeed::SetPointer(engine::InputFeed::kMouse, {640, 170}, pressed);  // the button's middle
        engine::FrameLoop::Step(1.0 / 30);
    };
    // Three frames make the click: hover, press, release. The pointer stays over the button
    // throughout, so the release returns to the highlighted tint and not to the normal one.
    mouse(false);
    EXPECT_EQ(face->stateTint(), button->colors().highlightedColor);
    mouse(true);
    EXPECT_EQ(face->stateTint(), button->colors().pressedColor);
    mouse(false);
    EXPECT_EQ(face->stateTint(), button->colors().highlightedColor);
    EXPECT_TRUE(logs.Contains("sample start button clicked"));
    EXPECT_EQ(engine::audio::AudioSystem::PlaybackCount(), playing + 1) << "the click sound";
    // Ten frames, a third of a second, are sampled for the largest width. Frames can step over the
    // exact top of the bounce, so 1.12 is accepted within 0.03, from 1.09 to 1.15.
    float widest = 1;
    for (int i = 0; i < 10; ++i) {
        engine::FrameLoop::Step(1.0 / 30);
        widest = std::max(widest, start->localScale().x);
    }
    EXPECT_NEAR(widest, 1.12f, 0.03f);
    EXPECT_EQ(start->localScale(), engine::Vector3::One()) << "back to its size";

    // The cached start's entry on the same running game starts nothing twice.
    events.Clear();
    auto main = module->GetType("HotFixMain")->CreateInstance();
    module->GetType("HotFixMain")->GetMethod("LetGo")->Invoke(main);
    // One second of frames gives a second launch time to send its events before their absence is
    // checked.
    for (int i = 0; i < 30; ++i) engine::FrameLoop::Step(1.0 / 30);
    EXPECT_TRUE(logs.Contains("sample game already running"));
    EXPECT_TRUE(events.All().empty());
}

}  // namespace
