#include <gtest/gtest.h>

#include <limits>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/OfflineAudioDevice.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/core/Settings.h"
#include "engine/net/WebRequest.h"
#include "framework/boot/Main.h"
#include "framework/boot/PrepareConfig.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/ui/AudioManager.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/AudioTestKit.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/LogCapture.h"

namespace framework {
struct AudioManagerTestAccess {
    static bool Cached(const AudioManager& m, const std::string& name) { return m.m_cacheDic.count(name) > 0; }
};
}  // namespace framework

using engine::Settings;
using engine::audio::AudioSystem;
using framework::AssetBundleManager;
using framework::AudioManager;
using framework::AudioManagerTestAccess;
using namespace audio_test;

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kClickFrames = 2400;  // 50 ms

// The audio manager over content built by the content tool and fetched by a cold update, mixed
// by the offline device. Frames of game code and blocks of audio alternate as the test says.
class AudioManagerTest : public ::testing::Test {
protected:
    testing_support::LogCapture logs;
    testing_support::TempDir data;
    content_test::PublishedContent pub;
    engine::Node* node = nullptr;

    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        AssetBundleManager::ResetForTests();
        engine::Application::SetPersistentDataPath(data.Str());
        Settings::Reload();
        framework::DebugLogger::IsLogger = true;

        pub.src.Write("click.wav", SineWav(1000, 44100, 2205, 1, 0.25));          // key = clip name
        pub.src.Write("sounds/pop.wav", SineWav(2000, kRate, kClickFrames, 2, 0.2));  // key "sounds/pop", name "pop"
        pub.src.Write("music/loop.wav", SineWav(480, kRate, 4800, 1, 0.3));         // 0.1 s, whole periods
        pub.src.Write("music/theme.ogg", OggFromWav(SineWav(220, 22050, 11025, 2, 0.3)));
        pub.src.Write("broken.wav", "this is not a sound");
        pub.Build();
        framework::Main::remoteBundlePath = pub.server.server.BaseUrl();
        framework::Main::downLoadDirectory = "downLoadAndroid";
        auto s = pub.Settings();
        s.remoteUrl = nullptr;  // found through Main, as in the player
        engine::content::ContentSystem::Configure(s);
        ASSERT_TRUE(Run(AssetBundleManager::CheckCatalogUpdate()));
        Run(AssetBundleManager::UpdateContent(framework::ReadKeyList(pub.server.dir.Read("downLoadAndroid/keys.txt"))));

        engine::audio::AudioSettings a;
        a.output = engine::audio::AudioOutput::Offline;
        AudioSystem::Start(a);
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        AudioSystem::Shutdown();
        AssetBundleManager::ResetForTests();
        engine::content::ContentSystem::Reset();
        Settings::Reload();
        framework::DebugLogger::IsLogger = false;
    }

    template <class T>
    T Run(engine::Task<T> task) {
        auto out = engine::SpawnWithResult(std::move(task));
        EXPECT_GT(net_test::PumpUntil([&] { return out->done; }, 20000, [] { Frame(); }), 0);
        if (out->error) std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<T>) return *out->value;
    }
    AudioManager* Create() {
        node = engine::Node::Create("AudioManager");
        return node->AddComponent<AudioManager>();
    }
    static void Frame() { engine::FrameLoop::Step(1.0 / 30); }
    // Frames until every requested load has arrived (a load takes a few frames).
    static void Settle() {
        for (int i = 0; i < 10; ++i) {
            engine::net::WebRequest::PollAll();
            Frame();
        }
    }
    static void Render(std::size_t frames) { AudioSystem::offlineDevice()->Render(frames); }
    static std::vector<float> Left() { return Channel(AudioSystem::offlineDevice()->Captured(), 2, 0); }
    static std::size_t Rendered() { return static_cast<std::size_t>(AudioSystem::offlineDevice()->framesRendered()); }
};

TEST_F(AudioManagerTest, AFirstStartHasMusicAndSoundOnAtFullVolume) {
    AudioManager* m = Create();
    ASSERT_EQ(AudioManager::Instance(), m);
    EXPECT_TRUE(m->isBGM_ON());
    EXPECT_TRUE(m->isSound_ON());
    EXPECT_EQ(m->bgmVolume(), 1.0f);
    EXPECT_EQ(m->soundVolume(), 1.0f);
    ASSERT_TRUE(m->bgm() && m->sound());
    EXPECT_NE(m->bgm(), m->sound());
    EXPECT_TRUE(m->bgm()->loop());
    EXPECT_FALSE(m->sound()->loop());
    EXPECT_EQ(m->bgm()->volume(), 1.0f);
    EXPECT_EQ(m->sound()->volume(), 1.0f);
    EXPECT_EQ(node->GetComponents<engine::audio::AudioSource>().size(), 2u);
}

// A switch is on only when its stored value is exactly 1; stored volumes go to the sources.
TEST_F(AudioManagerTest, StoredSwitchesReadOnOnlyWhenExactlyOneAndStoredVolumesApply) {
    for (int stored : {0, 1, 2, -1, 11}) {
        SCOPED_TRACE(stored);
        Settings::SetInt("Audio_BGM_ON", stored);
        Settings::SetInt("Audio_Sound_ON", stored == 1 ? 0 : 1);
        Settings::SetFloat("volume_BGM", 0.25f * static_cast<float>(stored));
        Settings::SetFloat("volume_SOUND", 1.75f);
        AudioManager* m = Create();
        EXPECT_EQ(m->isBGM_ON(), stored == 1);
        EXPECT_EQ(m->isSound_ON(), stored != 1);
        EXPECT_EQ(m->bgm()->volume(), 0.25f * static_cast<float>(stored));
        EXPECT_EQ(m->sound()->volume(), 1.75f);
        engine::DestroyImmediate(node);
    }
}

TEST_F(AudioManagerTest, SwitchesAndVolumesArePersistedAsGivenAndReadAfterARestart) {
    AudioManager* m = Create();
    m->SetBGMIsOn(false);
    m->SetSoundIsOn(false);
    m->SetVolumeBGM(1.5f);
    m->SetVolumeSound(-0.5f);
    EXPECT_EQ(m->bgm()->volume(), 1.5f);
    EXPECT_EQ(m->sound()->volume(), -0.5f);
    ASSERT_TRUE(Settings::Save());
    engine::DestroyImmediate(node);
    Settings::Reload();  // as a new process would find them
    EXPECT_EQ(Settings::GetInt("Audio_BGM_ON", 7), 0);
    EXPECT_EQ(Settings::GetInt("Audio_Sound_ON", 7), 0);
    m = Create();
    EXPECT_FALSE(m->isBGM_ON());
    EXPECT_FALSE(m->isSound_ON());
    EXPECT_EQ(m->bgmVolume(), 1.5f);
    EXPECT_EQ(m->soundVolume(), -0.5f);
    EXPECT_EQ(m->bgm()->volume(), 1.5f);
    EXPECT_EQ(m->sound()->volume(), -0.5f);
    m->SetBGMIsOn(true);
    EXPECT_EQ(Settings::GetInt("Audio_BGM_ON"), 1);
}

// The settings cannot keep a volume that is not a finite number; the source must not play one.
TEST_F(AudioManagerTest, AVolumeThatIsNotAFiniteNumberIsIgnoredByStoreAndSourceAlike) {
    AudioManager* m = Create();
    m->SetVolumeBGM(0.5f);
    m->SetVolumeSound(0.25f);
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        logs.Clear();
        m->SetVolumeBGM(bad);
        m->SetVolumeSound(bad);
        EXPECT_EQ(m->bgm()->volume(), 0.5f);
        EXPECT_EQ(m->bgmVolume(), 0.5f);
        EXPECT_EQ(m->sound()->volume(), 0.25f);
        EXPECT_EQ(m->soundVolume(), 0.25f);
        EXPECT_TRUE(logs.Contains("SetVolumeBGM ignored: the volume is not a finite number"));
        EXPECT_TRUE(logs.Contains("SetVolumeSound ignored"));
    }
}

TEST_F(AudioManagerTest, ASoundAskedForManyTimesInOneFrameIsHeardOnceAndAgainInTheNextFrame) {
    AudioManager* m = Create();
    for (int i = 0; i < 300; ++i) m->PlaySound("click");
    Settle();
    Render(kRate / 5);
    auto first = Left();
    EXPECT_EQ(Onsets(first).size(), 1u);
    EXPECT_NEAR(Peak(first), 0.25, 0.01);  // one playback, not several on top of each other

    m->PlaySound("click");  // a new frame: heard again, now from the cache
    m->PlaySound("click");
    Frame();
    Render(kRate / 5);
    auto both = Left();
    auto onsets = Onsets(both);
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_GE(onsets[1], first.size());
    EXPECT_NEAR(Peak(both, first.size()), 0.25, 0.01);
}

// The cache is keyed by the clip's own name: a key equal to it is served from the cache from the
// second request on, a key that differs goes to the asset loading every time.
TEST_F(AudioManagerTest, OnlyKeysEqualToTheClipNameAreServedFromTheCache) {
    AudioManager* m = Create();
    m->PlaySound("click");
    m->PlaySound("sounds/pop");
    Settle();
    EXPECT_TRUE(AudioManagerTestAccess::Cached(*m, "click"));
    EXPECT_TRUE(AudioManagerTestAccess::Cached(*m, "pop"));
    EXPECT_FALSE(AudioManagerTestAccess::Cached(*m, "sounds/pop"));
    Render(kRate / 5);
    EXPECT_EQ(Onsets(Left()).size(), 1u);  // both at once

    // With the asset loading's own cache emptied, every trip through it shows as a fresh load.
    AssetBundleManager::UnLoadAssetsBundle("click");
    AssetBundleManager::UnLoadAssetsBundle("sounds/pop");
    logs.Clear();
    Frame();
    const std::size_t before = Rendered();
    m->PlaySound("click");
    m->PlaySound("sounds/pop");
    Settle();
    EXPECT_FALSE(logs.Contains("资源 click 加载成功"));
    EXPECT_TRUE(logs.Contains("资源 sounds/pop 加载成功"));
    Render(kRate / 5);
    auto left = Left();
    EXPECT_EQ(Onsets(left).size(), 2u);
    EXPECT_GT(Peak(left, before), 0.3f);  // both, on top of each other
}

TEST_F(AudioManagerTest, MusicLoopsIsNotCachedAndTheSwitchStopsAndResumesIt) {
    AudioManager* m = Create();
    m->PlayBgm("music/loop");
    Settle();
    ASSERT_TRUE(m->bgm()->clip());
    auto clip = m->bgm()->clip();
    EXPECT_EQ(clip->name(), "loop");
    EXPECT_FALSE(AudioManagerTestAccess::Cached(*m, "loop"));
    Render(kRate / 4);  // longer than the clip
    m->SetBGMIsOn(true);  // already playing: not restarted
    Frame();
    Render(kRate / 4);
    auto left = Left();
    for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], clip->samples()[i % 4800]) << i;
    EXPECT_TRUE(m->bgm()->isPlaying());

    m->SetBGMIsOn(false);
    EXPECT_FALSE(m->bgm()->isPlaying());
    m->PlayBgm("music/theme");  // music off: nothing, and the name is not remembered
    Settle();
    const std::size_t off = Rendered();
    Render(kRate / 10);
    EXPECT_EQ(Peak(Left(), off), 0.0f);
    EXPECT_EQ(m->bgm()->clip(), clip);

    m->SetBGMIsOn(true);  // the earlier clip, from its beginning
    EXPECT_TRUE(m->bgm()->isPlaying());
    const std::size_t on = Rendered();
    Render(kRate / 10);
    left = Left();
    for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(left[on + i], clip->samples()[i]) << i;
}

TEST_F(AudioManagerTest, SwitchingMusicOnWithNoClipPlaysNothing) {
    AudioManager* m = Create();
    m->SetBGMIsOn(false);
    m->SetBGMIsOn(true);
    EXPECT_FALSE(m->bgm()->isPlaying());
    EXPECT_EQ(AudioSystem::PlaybackCount(), 0u);
}

TEST_F(AudioManagerTest, OggVorbisMusicFromContentPlaysAtTheDeviceRate) {
    AudioManager* m = Create();
    m->PlayBgm("music/theme");
    Settle();
    ASSERT_TRUE(m->bgm()->clip());
    EXPECT_EQ(m->bgm()->clip()->sampleRate(), 22050);
    Render(kRate);  // one second: the half-second theme loops
    auto left = Left();
    EXPECT_NEAR(Frequency(left, kRate, 2000, 22000), 220.0, 1.0);
    EXPECT_NEAR(Peak(left, 30000, 46000), 0.3, 0.03);  // still going after its own length
}

TEST_F(AudioManagerTest, SwitchingSoundsOffKeepsPlayingSoundsAndSilencesNewOnes) {
    AudioManager* m = Create();
    m->PlaySound("click");
    Settle();
    Render(256);
    m->SetSoundIsOn(false);
    EXPECT_EQ(Settings::GetInt("Audio_Sound_ON", 7), 0);
    EXPECT_TRUE(m->sound()->isPlaying());
    Frame();
    m->PlaySound("click");
    m->PlaySound("sounds/pop");
    Settle();
    Render(kRate / 5);
    auto left = Left();
    EXPECT_EQ(SoundEnd(left, 1e-4f) > 2000 && SoundEnd(left, 1e-4f) < 2600, true) << SoundEnd(left, 1e-4f);
    EXPECT_EQ(Onsets(left).size(), 1u);
}

// Loads that cannot deliver: the asset loading says why; a sound plays nothing, music stops.
TEST_F(AudioManagerTest, MissingKeysAndClipsThatAreNotAudioPlayNothingAndStopTheMusic) {
    AudioManager* m = Create();
    m->PlayBgm("music/loop");
    Settle();
    ASSERT_TRUE(m->bgm()->isPlaying());
    m->PlaySound("nope");
    m->PlaySound("broken");
    m->PlayBgm("nope");
    Settle();
    EXPECT_TRUE(logs.Contains("资源地址不包含 nope,请检查 key.txt"));
    EXPECT_TRUE(logs.Contains("the clip broken cannot be played: it is neither a WAV nor an Ogg Vorbis file"));
    EXPECT_FALSE(m->bgm()->clip());
    EXPECT_FALSE(m->bgm()->isPlaying());
    EXPECT_FALSE(m->sound()->isPlaying());
    const std::size_t after = Rendered();
    Render(kRate / 10);
    EXPECT_EQ(Peak(Left(), after), 0.0f);
}

// Volumes are passed on as given; the mix is clipped to the output range, never overflowing.
TEST_F(AudioManagerTest, SoundVolumesAboveOneAreLouderUpToTheOutputLimit) {
    AudioManager* m = Create();
    struct Case {
        float volume, peak;
    };
    for (Case c : {Case{0.5f, 0.125f}, Case{3.0f, 0.75f}, Case{40.0f, 1.0f}, Case{-1.0f, 0.0f}}) {
        SCOPED_TRACE(c.volume);
        m->SetVolumeSound(c.volume);
        EXPECT_EQ(Settings::GetFloat("volume_SOUND"), c.volume);
        EXPECT_EQ(m->soundVolume(), c.volume);
        const std::size_t from = Rendered();
        m->PlaySound("click");
        Settle();
        Render(kRate / 10);
        EXPECT_NEAR(Peak(Left(), from), c.peak, 0.01);
        Frame();
    }
}

// A music request that a later one has replaced does not start when its load arrives late.
TEST_F(AudioManagerTest, TheLatestMusicRequestWinsOverAnEarlierLoadThatArrivesLater) {
    AudioManager* m = Create();
    m->PlaySound("sounds/pop");  // caches the clip "pop"
    Settle();
    m->PlayBgm("music/theme");  // loading
    m->PlayBgm("pop");          // served from the cache at once
    ASSERT_TRUE(m->bgm()->clip());
    EXPECT_EQ(m->bgm()->clip()->name(), "pop");
    Settle();
    EXPECT_EQ(m->bgm()->clip()->name(), "pop");
    EXPECT_TRUE(m->bgm()->isPlaying());
}

// Music switched off while its clip loads does not start when it arrives; switching on starts it.
TEST_F(AudioManagerTest, MusicSwitchedOffDuringItsLoadWaitsForTheSwitch) {
    AudioManager* m = Create();
    m->PlayBgm("music/loop");
    m->SetBGMIsOn(false);
    Settle();
    ASSERT_TRUE(m->bgm()->clip());
    EXPECT_FALSE(m->bgm()->isPlaying());
    m->SetBGMIsOn(true);
    EXPECT_TRUE(m->bgm()->isPlaying());
}

// A second manager is refused; the first keeps serving.
TEST_F(AudioManagerTest, ASecondManagerIsRefusedAndTheFirstKeepsPlaying) {
    AudioManager* first = Create();
    engine::Node* other = engine::Node::Create("AudioManager2");
    other->AddComponent<AudioManager>();
    Frame();
    EXPECT_TRUE(logs.Contains("Could not create SingletonBehaviour<AudioManager> component twice, ignore."));
    EXPECT_EQ(AudioManager::Instance(), first);
    EXPECT_EQ(other->GetComponent<AudioManager>(), nullptr);
    EXPECT_TRUE(other->GetComponents<engine::audio::AudioSource>().empty()) << "the refused copy leaves nothing behind";
    first->PlaySound("click");
    Settle();
    Render(kRate / 10);
    EXPECT_NEAR(Peak(Left()), 0.25, 0.01);
}

}  // namespace
