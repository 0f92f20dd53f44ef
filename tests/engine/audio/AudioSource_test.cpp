#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/OfflineAudioDevice.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "tests/support/AudioTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace engine::audio;
using namespace audio_test;

namespace {

// Sources on a node, mixed by the offline device: the test runs frames of game code and renders
// the blocks between them, then reads what came out.
class AudioSourceTest : public ::testing::Test {
protected:
    testing_support::LogCapture logs;
    engine::Node* node = nullptr;
    AudioSource* source = nullptr;

    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        AudioSettings s;
        s.output = AudioOutput::Offline;
        AudioSystem::Start(s);
        node = engine::Node::Create("speaker");
        source = node->AddComponent<AudioSource>();
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        AudioSystem::Shutdown();
    }
    static void Frame() { engine::FrameLoop::Step(1.0 / 30); }
    static void Render(std::size_t frames) { AudioSystem::offlineDevice()->Render(frames); }
    static std::vector<float> Left() { return Channel(AudioSystem::offlineDevice()->Captured(), 2, 0); }
    static std::shared_ptr<AudioClip> Tone(std::size_t frames, double amp = 0.5, int rate = 48000) {
        return AudioClip::Create("tone", 1, rate, Sine(1000, rate, frames, 1, amp));
    }
};

TEST_F(AudioSourceTest, PlayIsHeardFromTheNextBlockAndEndsWithTheClip) {
    auto clip = Tone(1000);
    source->SetClip(clip);
    source->Play();
    EXPECT_TRUE(source->isPlaying());
    Frame();
    Render(2048);
    auto left = Left();
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(left[i], clip->samples()[i]) << i;
    EXPECT_EQ(SoundEnd(left, 0), 1000u);
    Frame();
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(AudioSystem::PlaybackCount(), 0u);
    EXPECT_EQ(clip.use_count(), 2);  // the test and the source; the mixer's hold is gone
}

TEST_F(AudioSourceTest, PlayAgainRestartsFromTheBeginningAndStopSilencesTheNextBlock) {
    auto clip = Tone(48000);
    source->SetClip(clip);
    source->Play();
    Render(512);
    source->Play();
    Render(512);
    auto left = Left();
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(left[512 + i], clip->samples()[i]) << i;
    source->Stop();
    EXPECT_FALSE(source->isPlaying());
    Render(512);
    EXPECT_EQ(SoundEnd(Left(), 0), 1024u);
}

TEST_F(AudioSourceTest, OneShotsOverlapEachOtherAndTheMainPlayback) {
    auto dc = AudioClip::Create("dc", 1, 48000, std::vector<float>(1024, 0.2f));
    source->SetClip(dc);
    source->Play();
    source->PlayOneShot(dc);
    Render(256);
    source->PlayOneShot(dc, 0.5f);
    Render(2048);
    auto left = Left();
    EXPECT_FLOAT_EQ(left[100], 0.4f);             // main + first one-shot
    EXPECT_FLOAT_EQ(left[300], 0.5f);             // + the second at half scale
    EXPECT_FLOAT_EQ(left[1100], 0.1f);            // the second, alone to its end
    EXPECT_EQ(SoundEnd(left, 0), 1024u + 256u);
}

TEST_F(AudioSourceTest, VolumeScalesEverythingTheSourcePlaysAndIsKeptAsGiven) {
    auto dc = AudioClip::Create("dc", 1, 48000, std::vector<float>(4096, 0.5f));
    source->SetVolume(0.5f);
    source->SetClip(dc);
    source->Play();
    source->PlayOneShot(dc, 0.5f);
    Render(256);
    EXPECT_FLOAT_EQ(Left()[10], 0.25f + 0.125f);
    source->SetVolume(3.0f);
    EXPECT_EQ(source->volume(), 3.0f);
    Render(512);
    EXPECT_FLOAT_EQ(Left()[600], 1.0f);  // 1.5 + 0.75, clipped
    source->SetVolume(-2.0f);
    EXPECT_EQ(source->volume(), -2.0f);
    Render(512);
    EXPECT_EQ(Left()[1100], 0.0f);
}

TEST_F(AudioSourceTest, LoopKeepsTheClipGoingUntilTurnedOff) {
    auto clip = Tone(480);
    source->SetClip(clip);
    source->SetLoop(true);
    source->Play();
    Render(4800);
    Frame();
    EXPECT_TRUE(source->isPlaying());
    auto left = Left();
    for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(left[i], clip->samples()[i % 480]) << i;
    source->SetLoop(false);
    Render(1024);
    Frame();
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioSourceTest, DisabledSourcesPlayNothingAndDisablingOrDestroyingEndsPlayback) {
    auto clip = Tone(48000);
    source->SetClip(clip);
    source->SetEnabled(false);
    source->Play();
    source->PlayOneShot(clip);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(logs.Contains("is disabled or inactive and plays nothing; enable it first"));

    source->SetEnabled(true);
    source->Play();
    Render(256);
    source->SetEnabled(false);
    EXPECT_FALSE(source->isPlaying());
    Render(256);

    source->SetEnabled(true);
    source->PlayOneShot(clip);
    Render(256);
    engine::Destroy(node);
    Frame();
    Render(256);
    auto left = Left();
    EXPECT_GT(Peak(left, 0, 256), 0.4f);
    EXPECT_EQ(Peak(left, 256, 512), 0.0f);
    EXPECT_GT(Peak(left, 512, 768), 0.4f);
    EXPECT_EQ(Peak(left, 768, 1024), 0.0f);
    EXPECT_EQ(AudioSystem::PlaybackCount(), 0u);
    EXPECT_EQ(clip.use_count(), 1);
}

TEST_F(AudioSourceTest, ANewClipEndsTheOldOnesMainPlayback) {
    auto a = Tone(48000), b = Tone(48000, 0.25);
    source->SetClip(a);
    source->Play();
    Render(256);
    source->SetClip(b);
    EXPECT_FALSE(source->isPlaying());
    Render(256);
    EXPECT_EQ(Peak(Left(), 256, 512), 0.0f);
}

// Thousands of one-shots in one frame overflow the mixer's command queue: the rest wait on the
// main thread and are handed over later; every one plays and ends, and nothing overflows.
TEST_F(AudioSourceTest, ThousandsOfOneShotsInOneFrameAllPlayAndEndWithoutOverflow) {
    auto blip = Tone(64, 0.9);
    for (int i = 0; i < 5000; ++i) source->PlayOneShot(blip);
    EXPECT_EQ(AudioSystem::PlaybackCount(), 5000u);
    for (int i = 0; i < 100 && AudioSystem::PlaybackCount() > 0; ++i) {
        Render(256);
        Frame();
    }
    EXPECT_EQ(AudioSystem::PlaybackCount(), 0u);
    for (float s : AudioSystem::offlineDevice()->Captured()) ASSERT_TRUE(s >= -1.0f && s <= 1.0f);
    EXPECT_EQ(blip.use_count(), 1);
}

TEST_F(AudioSourceTest, TheOfflineDeviceMixesAtItsOwnRateAndChannels) {
    AudioSettings s;
    s.output = AudioOutput::Offline;
    s.sampleRate = 22050;
    s.channels = 1;
    AudioSystem::Start(s);
    EXPECT_EQ(AudioSystem::outputName(), "offline");
    EXPECT_EQ(AudioSystem::sampleRate(), 22050);
    EXPECT_EQ(AudioSystem::channels(), 1);
    source->SetClip(Tone(48000 / 10));  // 0.1 s at 48 kHz
    source->Play();
    AudioSystem::offlineDevice()->Render(22050 / 5);
    auto out = AudioSystem::offlineDevice()->Captured();
    EXPECT_NEAR(static_cast<double>(SoundEnd(out, 1e-4f)), 2205.0, 3.0);
    EXPECT_NEAR(Frequency(out, 22050, 0, 2000), 1000.0, 5.0);
}

// Opening a sound card costs tens of milliseconds, so sources made early (the boot scene's) leave
// the output closed until something plays, and the first sound opens it with the start settings.
TEST_F(AudioSourceTest, TheOutputOpensWithTheFirstSoundPlayedNotWithTheSource) {
    AudioSystem::Shutdown();
    AudioSettings s;
    s.output = AudioOutput::Offline;
    s.sampleRate = 22050;
    AudioSystem::SetStartSettings(s);
    auto* quiet = node->AddComponent<AudioSource>();
    quiet->SetVolume(0.5f);
    quiet->SetClip(Tone(480));
    quiet->Stop();
    EXPECT_FALSE(quiet->isPlaying());
    Frame();
    EXPECT_FALSE(AudioSystem::IsStarted()) << "made, set up and stopped, but nothing played";
    EXPECT_EQ(AudioSystem::outputName(), "none");

    quiet->Play();
    EXPECT_TRUE(AudioSystem::IsStarted());
    EXPECT_EQ(AudioSystem::outputName(), "offline");
    EXPECT_EQ(AudioSystem::sampleRate(), 22050) << "started with the start settings";
    EXPECT_TRUE(quiet->isPlaying());
    Render(2048);
    EXPECT_NEAR(Peak(Left()), 0.25f, 0.02f) << "the volume set before the output opened holds";
    AudioSystem::SetStartSettings({});
}

// With no sound card the system falls back to the offline device in real time and says so once.
TEST_F(AudioSourceTest, WithNoSoundCardAutoUsesTheOfflineDeviceAndSaysSoOnce) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioSystem::Start();
    AudioSystem::Start();
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(AudioSystem::outputName(), "offline");
    ASSERT_TRUE(AudioSystem::offlineDevice());
    EXPECT_TRUE(AudioSystem::offlineDevice()->realTime());
    int said = 0;
    for (const auto& t : logs.Texts()) said += t.find("sounds are mixed by the offline device") != std::string::npos;
    EXPECT_EQ(said, 1);
    // It plays on its own clock; the source still works.
    source->SetClip(Tone(480));
    source->Play();
    EXPECT_TRUE(source->isPlaying());
}

// The main thread starts and stops playbacks while the device thread mixes on its own clock:
// every playback ends and hands its clip back, whatever the interleaving.
TEST_F(AudioSourceTest, PlaybacksFromTheMainThreadWhileTheDeviceThreadMixesAllEnd) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioSystem::Start();  // the real-time offline device
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(AudioSystem::offlineDevice() && AudioSystem::offlineDevice()->realTime());
    auto blip = Tone(64);
    auto longer = Tone(4800);
    source->SetClip(longer);
    for (int i = 0; i < 2000; ++i) {
        source->PlayOneShot(blip);
        if (i % 100 == 0) source->Play();
        if (i % 150 == 0) source->Stop();
        if (i % 10 == 0) AudioSystem::Update();
    }
    source->Stop();
    // The device renders by the clock; wait for it (capped) to have taken everything.
    for (int i = 0; i < 2000 && AudioSystem::PlaybackCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(AudioSystem::PlaybackCount(), 0u);
    EXPECT_EQ(blip.use_count(), 1);
    EXPECT_EQ(longer.use_count(), 2);  // the test and the source's clip
}

// The sound card path through SDL's file-writing driver: what SDL received is the mixed clip.
TEST_F(AudioSourceTest, TheSdlOutputFeedsTheMixedBlocksToTheDevice) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    AudioSettings s;
    s.output = AudioOutput::Device;
    AudioSystem::Start(s);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_EQ(AudioSystem::outputName(), "sdl:disk");
    const int rate = AudioSystem::sampleRate();
    source->SetClip(AudioClip::Create("tone", 1, rate, Sine(1000, rate, static_cast<std::size_t>(rate), 1, 0.5)));
    source->SetLoop(true);
    source->Play();
    // The driver writes at the pace of a sound card; wait (with a cap) for a tenth of a second of it.
    const std::uintmax_t want = static_cast<std::uintmax_t>(rate) / 10 * 2 * sizeof(float);
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (std::filesystem::file_size(file, ec) >= want && !ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    AudioSystem::Shutdown();
    std::string raw = dir.Read("out.raw");
    ASSERT_GE(raw.size(), want);
    std::vector<float> out(raw.size() / sizeof(float));
    std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    auto left = Channel(out, 2, 0);
    auto onsets = Onsets(left);
    ASSERT_FALSE(onsets.empty());
    EXPECT_NEAR(Frequency(left, rate, onsets[0], onsets[0] + static_cast<std::size_t>(rate) / 20), 1000.0, 5.0);
    EXPECT_NEAR(Peak(left, onsets[0]), 0.5, 0.01);
}

}  // namespace
