/*
 * Drives the mixer without a device or a thread and checks the samples it puts out and the
 * playbacks it reports ended. MixerRig posts commands to the mixer's queue, where they wait until
 * the next RenderBlock, so a command has an effect only once a block is rendered after it.
 * Rendered blocks pile up in `out`, which the tests compare with the clip or with a level worked
 * out by hand. Ended playbacks come back through a second queue that the rig drains by id. Both
 * queues are bounded, and several tests fill one on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/audio/AudioClip.h"
#include "engine/audio/Mixer.h"
#include "tests/support/AudioTestKit.h"

using engine::audio::AudioClip;
using engine::audio::Mixer;
using engine::audio::MixCommand;
using namespace audio_test;

namespace {

// The mixer driven block by block from the test, the way a device thread drives it.
struct MixerRig {
    Mixer mixer;
    std::vector<float> out;
    // Ids count up from 1, so the 0 that Send uses by default matches no playback of the rig.
    std::uint64_t nextPlay = 1;
    std::vector<std::shared_ptr<AudioClip>> clips;  // the sender keeps clips alive while they play
    explicit MixerRig(int rate = 48000, int channels = 2) : mixer(rate, channels) {}

    std::uint64_t Play(const std::shared_ptr<AudioClip>& clip, float volume = 1, float scale = 1, bool loop = false,
                       std::uint32_t source = 1) {
        // The command carries only a raw pointer, so the rig takes its share of the clip before
        // posting and holds it until the rig itself goes.
        clips.push_back(clip);
        MixCommand c;
        c.kind = MixCommand::Kind::Play;
        c.source = source;
        c.play = nextPlay++;
        c.clip = clip.get();
        c.volume = volume;
        c.scale = scale;
        c.loop = loop;
        EXPECT_TRUE(mixer.Post(c));
        return c.play;
    }
    // The kind decides which id counts: StopSource and SetVolume go by source, StopPlay and
    // SetLoop by play, and the tests pass 0 for the other.
    void Send(MixCommand::Kind kind, std::uint32_t source, std::uint64_t play = 0, float volume = 1, bool loop = false) {
        MixCommand c;
        c.kind = kind;
        c.source = source;
        c.play = play;
        c.volume = volume;
        c.loop = loop;
        EXPECT_TRUE(mixer.Post(c));
    }
    // Renders whole blocks until at least `frames` more frames are in `out`.
    void Render(std::size_t frames) {
        // A block holds one float per channel and frame. The count is rounded up to whole blocks:
        // with blocks of 256 frames, asking for 1000 gives 1024.
        std::vector<float> block(static_cast<std::size_t>(mixer.blockFrames() * mixer.channels()));
        for (std::size_t done = 0; done < frames; done += static_cast<std::size_t>(mixer.blockFrames())) {
            mixer.RenderBlock(block.data());
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    // Empties the report queue, so a second call returns only the playbacks that ended since the
    // first.
    std::vector<std::uint64_t> Ended() {
        std::vector<std::uint64_t> ids;
        std::uint64_t id;
        while (mixer.TakeEnded(id)) ids.push_back(id);
        return ids;
    }
    std::vector<float> Left() const { return Channel(out, mixer.channels(), 0); }
};

std::shared_ptr<AudioClip> SineClip(int rate, std::size_t frames, int channels = 1, double amp = 0.5, double freq = 440) {
    return AudioClip::Create("sine", channels, rate, Sine(freq, rate, frames, channels, amp));
}

// With equal rates and a gain of 1 no arithmetic may alter a sample, hence exact comparison. 2048
// frames are rendered for a clip of 1000, so the silence after its end is checked too.
TEST(MixerTest, AClipAtTheDeviceRateComesOutSampleForSampleAndIsReportedEnded) {
    MixerRig rig;
    auto samples = Sine(1000, 48000, 1000, 2, 0.7);
    for (std::size_t i = 1; i < samples.size(); i += 2) samples[i] *= -0.5f;  // right differs from left
    auto clip = AudioClip::Create("s", 2, 48000, samples);
    const auto play = rig.Play(clip);
    rig.Render(2048);
    for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(rig.out[i], samples[i]) << i;
    for (std::size_t i = samples.size(); i < rig.out.size(); ++i) ASSERT_EQ(rig.out[i], 0.0f) << i;
    EXPECT_EQ(rig.Ended(), std::vector<std::uint64_t>{play});
    EXPECT_EQ(rig.mixer.ActiveVoices(), 0);
}

// Clips of any rate keep their pitch, length and loudness at the device rate.
TEST(MixerTest, ClipsOfOtherRatesAreResampledToTheDeviceRate) {
    for (int rate : {1000, 8000, 11025, 12345, 22050, 44100, 47999, 96000, 192000}) {
        SCOPED_TRACE(rate);
        MixerRig rig;
        // At 1 kHz a 125 Hz tone has 8 samples a period, two of them on its crests, so the peak
        // check is fair. 440 Hz would have little more than two samples a period and seldom touch
        // a crest.
        const double freq = rate < 2000 ? 125 : 440;  // 125 Hz at 1 kHz samples its crests
        auto clip = SineClip(rate, static_cast<std::size_t>(rate / 4), 1, 0.5, freq);  // a quarter second
        rig.Play(clip);
        rig.Render(24000);
        auto left = rig.Left();
        // A quarter second is 12000 device frames. The end may be off by one clip frame, which is
        // 48 device frames at 1000 Hz but only a quarter of one at 192000 Hz, plus 2 for rounding.
        EXPECT_NEAR(static_cast<double>(SoundEnd(left, 1e-4f)), 12000.0, 48000.0 / rate + 2);
        // The window stops at 11000, before the clip's end, so the silence that follows does not
        // disturb the measurement.
        EXPECT_NEAR(Frequency(left, 48000, 0, 11000), freq, freq * 0.005);
        EXPECT_NEAR(Peak(left, 0, 11000), 0.5, 0.02);
    }
}

TEST(MixerTest, MonoClipsFillBothSidesAndAMonoDeviceHearsTheMeanOfLeftAndRight) {
    MixerRig stereo;
    // Longer than the 256 frames rendered, so every compared frame lies inside the clip.
    auto mono = SineClip(48000, 300);
    stereo.Play(mono);
    stereo.Render(256);
    for (std::size_t f = 0; f < 256; ++f) ASSERT_EQ(stereo.out[2 * f], stereo.out[2 * f + 1]);

    MixerRig monoOut(48000, 1);
    auto leftOnly = Sine(1000, 48000, 256, 2, 0.8);
    for (std::size_t i = 1; i < leftOnly.size(); i += 2) leftOnly[i] = 0;
    monoOut.Play(AudioClip::Create("l", 2, 48000, leftOnly));
    monoOut.Render(256);
    ASSERT_EQ(monoOut.out.size(), 256u);
    // The right side is silent, so the mean is half the left sample; a sum would come out twice as
    // loud.
    for (std::size_t f = 0; f < 256; ++f) ASSERT_FLOAT_EQ(monoOut.out[f], leftOnly[2 * f] / 2);
}

// The gain is volume times scale; out-of-range gains never overflow the output.
TEST(MixerTest, GainsOutsideZeroToOneAreSilencedHeldOrClippedNeverOverflowing) {
    const float nan = std::nanf("");
    struct Case {
        float volume, scale, peak;
    };
    // The clip peaks at 0.5, so the expected peak is half the gain: 1.5 gives 0.75, while 4 would
    // give 2 and is clipped to 1. Negative, NaN and infinite gains are silent, but a huge finite
    // one such as 1e30 is loud and clipped.
    const Case cases[] = {{0.5f, 1, 0.25f},   {1, 0.5f, 0.25f}, {0.5f, 0.5f, 0.125f}, {0, 1, 0},
                          {-1, 1, 0},         {1, -3, 0},       {nan, 1, 0},          {INFINITY, 1, 0},
                          {1.5f, 1, 0.75f},   {4, 1, 1},        {1e30f, 1, 1},        {2, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " x " << c.scale);
        MixerRig rig;
        // 1000 Hz at 48000 Hz puts a sample exactly on each crest, so the clip's real peak is the
        // 0.5 that the table assumes.
        rig.Play(SineClip(48000, 4800, 1, 0.5, 1000), c.volume, c.scale);
        rig.Render(4800);
        for (float s : rig.out) ASSERT_TRUE(std::isfinite(s) && s >= -1.0f && s <= 1.0f) << s;
        EXPECT_NEAR(Peak(rig.out), c.peak, 0.002);
    }
}

TEST(MixerTest, ManyLoudVoicesAreClippedToTheOutputRange) {
    MixerRig rig;
    // 4410 frames at 44100 Hz last 4800 device frames, longer than the 4096 rendered, so no voice
    // has ended when they are counted.
    auto clip = SineClip(44100, 4410, 2, 0.9, 500);
    for (int i = 0; i < Mixer::kMaxVoices; ++i) rig.Play(clip);
    rig.Render(4096);
    EXPECT_EQ(rig.mixer.ActiveVoices(), Mixer::kMaxVoices);
    for (float s : rig.out) ASSERT_TRUE(s >= -1.0f && s <= 1.0f) << s;
    EXPECT_EQ(Peak(rig.out), 1.0f);
}

TEST(MixerTest, ALoopingClipWrapsSeamlesslyAndEndsAtItsEndOnceLoopIsOff) {
    MixerRig rig;
    auto clip = SineClip(48000, 100, 1, 0.5, 480);  // exactly one period per 100 frames
    const auto play = rig.Play(clip, 1, 1, true);
    rig.Render(1024);
    auto left = rig.Left();
    for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], clip->samples()[i % 100]) << i;
    // Wrapping round is not an end: a looping playback is reported once, after its last pass.
    EXPECT_TRUE(rig.Ended().empty());

    rig.Send(MixCommand::Kind::SetLoop, 0, play, 1, false);
    // Cleared so that positions in `out` count from the first block after the change.
    rig.out.clear();
    rig.Render(512);
    left = rig.Left();
    EXPECT_EQ(SoundEnd(left, 0), 76u);  // the rest of the pass it was in (1024 = 10 * 100 + 24)
    EXPECT_EQ(rig.Ended(), std::vector<std::uint64_t>{play});
}

// A volume change moves over one block instead of jumping, so it does not click.
TEST(MixerTest, AVolumeChangeRampsOverOneBlock) {
    MixerRig rig;
    auto dc = AudioClip::Create("dc", 1, 48000, std::vector<float>(48000, 0.5f));
    rig.Play(dc, 1, 1, false, 7);
    rig.Render(256);
    rig.Send(MixCommand::Kind::SetVolume, 7, 0, 0.0f);
    rig.Render(512);
    auto left = rig.Left();
    EXPECT_EQ(left[255], 0.5f);
    // The ramp falls by about 0.5 / 256 = 0.002 a frame, so its first frame is still near full
    // level, and frame 384, 128 frames in, is halfway down at 0.25.
    EXPECT_NEAR(left[256], 0.5f, 0.01);
    EXPECT_NEAR(left[384], 0.25f, 0.01);
    for (std::size_t i = 257; i < 512; ++i) ASSERT_LT(left[i], left[i - 1]);
    for (std::size_t i = 512; i < 768; ++i) ASSERT_EQ(left[i], 0.0f);
}

TEST(MixerTest, StopsEndOnePlaybackOrEveryPlaybackOfOneSource) {
    MixerRig rig;
    auto clip = SineClip(48000, 48000);
    const auto a1 = rig.Play(clip, 1, 1, false, 1);
    const auto a2 = rig.Play(clip, 1, 1, false, 1);
    const auto b = rig.Play(clip, 1, 1, false, 2);
    const auto c = rig.Play(clip, 1, 1, false, 3);
    // Starts the playbacks first, so that the stops below meet sounding voices and not plays still
    // in the queue.
    rig.Render(256);
    rig.Send(MixCommand::Kind::StopSource, 1);
    rig.Send(MixCommand::Kind::StopPlay, 0, c);
    rig.Render(256);
    auto ended = rig.Ended();
    // Compared as sets because the order in which stops within one block are reported does not
    // matter here.
    EXPECT_EQ(std::set<std::uint64_t>(ended.begin(), ended.end()), (std::set<std::uint64_t>{a1, a2, c}));
    EXPECT_EQ(rig.mixer.ActiveVoices(), 1);
    rig.Send(MixCommand::Kind::StopSource, 2);
    rig.Render(256);
    EXPECT_EQ(rig.Ended(), std::vector<std::uint64_t>{b});
}

// Beyond the voice limit a new playback replaces the one that started first.
TEST(MixerTest, BeyondTheVoiceLimitTheOldestPlaybackMakesWay) {
    MixerRig rig;
    auto clip = SineClip(48000, 48000);
    std::vector<std::uint64_t> plays;
    // Everything is posted before a block is rendered, so the limit is passed while one batch of
    // commands is taken. The first 44 playbacks give way, and they are reported in the order they
    // started.
    for (int i = 0; i < Mixer::kMaxVoices + 44; ++i) plays.push_back(rig.Play(clip));
    rig.Render(256);
    EXPECT_EQ(rig.mixer.ActiveVoices(), Mixer::kMaxVoices);
    EXPECT_EQ(rig.Ended(), std::vector<std::uint64_t>(plays.begin(), plays.begin() + 44));
}

// The main thread may not collect ended playbacks for a while: nothing is lost, nothing waits.
TEST(MixerTest, UncollectedEndsHoldNewPlaybacksUntilCollectedAndNoneIsLost) {
    MixerRig rig;
    auto blip = SineClip(48000, 10);
    std::set<std::uint64_t> started, ended;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 400; ++i) {
            // Posted directly because rig.Play treats a refusal as a failure. The kind is left at
            // its default, which has to start a playback for these ids ever to be reported.
            MixCommand c;
            c.play = rig.nextPlay++;
            c.source = 1;
            c.clip = blip.get();
            if (!rig.mixer.Post(c)) break;
            // Only accepted commands are recorded, since a refused one never reaches the mixer and
            // has no end to report.
            started.insert(c.play);
        }
        rig.Render(256 * 8);  // more ends than the report queue holds
        for (auto id : rig.Ended()) EXPECT_TRUE(ended.insert(id).second) << "reported twice: " << id;
    }
    // Collecting makes room in the report queue, so playbacks held back can start and end in these
    // extra blocks. The count is capped so that a lost one fails the comparison below instead of
    // looping for ever.
    for (int i = 0; i < 8 && ended.size() < started.size(); ++i) {
        rig.Render(256);
        for (auto id : rig.Ended()) ended.insert(id);
    }
    EXPECT_EQ(ended, started);
}

TEST(MixerTest, AFullCommandQueueRefusesAtOnceAndTakesCommandsAgainAfterABlock) {
    MixerRig rig;
    MixCommand c;
    // A volume change starts no voice and reports no end, so the command queue is the only limit
    // being measured.
    c.kind = MixCommand::Kind::SetVolume;
    std::size_t taken = 0;
    while (rig.mixer.Post(c)) ++taken;
    EXPECT_EQ(taken, 4096u);
    rig.Render(256);
    EXPECT_TRUE(rig.mixer.Post(c));
}

// Even a playback with nothing to play is reported ended; a sender that waits for the report
// before letting go of its clip would otherwise wait for ever.
TEST(MixerTest, AClipOfNoFramesOrNoClipEndsAtOnce) {
    MixerRig rig;
    auto empty = AudioClip::Create("e", 1, 48000, {});
    const auto a = rig.Play(empty);
    const auto b = rig.Play(nullptr);
    rig.Render(256);
    EXPECT_EQ(Peak(rig.out), 0.0f);
    auto ended = rig.Ended();
    EXPECT_EQ(std::set<std::uint64_t>(ended.begin(), ended.end()), (std::set<std::uint64_t>{a, b}));
}

}  // namespace
