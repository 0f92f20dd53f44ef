/*
 * Checks that sound files held in memory decode to the expected samples, or are refused with a
 * reason. WAV inputs are assembled as strings, from the chunk level up where a case needs a
 * malformed or unusual layout, and Ogg Vorbis inputs come from an encoder run on a generated sine.
 * DecodeText hands those bytes to AudioClip::Decode, which gives back a clip of interleaved float
 * samples, or null with the error text filled in. The clip is then compared with the source
 * signal: sample by sample for WAV, by measured pitch and peak for the lossy format. A closing
 * suite sends 16-bit samples through EncodePcm16Wav and back through the decoder.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "engine/audio/AudioClip.h"
#include "engine/audio/WavEncode.h"
#include "tests/support/AudioTestKit.h"
#include "tests/support/LogCapture.h"

using engine::audio::AudioClip;
using namespace audio_test;

namespace {

// Views the string as raw bytes without copying it, so zero bytes inside a file count like any
// others. A temporary string may be passed, since it lives until the call returns; the callers
// read the clip after that, so the clip must not depend on these bytes.
std::shared_ptr<AudioClip> DecodeText(const std::string& bytes, std::string* error = nullptr) {
    return AudioClip::Decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "clip", error);
}

// Every WAV encoding, mono and stereo, plain and extensible header, decodes to the sine it was written from.
TEST(AudioClipTest, EveryWavEncodingDecodesToTheSineItHolds) {
    struct Case {
        WavEncoding encoding;
        float tolerance;  // one step of the encoding (the writer scales by 2^(n-1) - 1)
    };
    // The 24-bit and wider entries use small fixed bounds instead of one step: a 24-bit step is
    // about 1.2e-7, close to what float arithmetic itself rounds away.
    const Case cases[] = {{WavEncoding::Pcm8, 1.0f / 127}, {WavEncoding::Pcm16, 1.0f / 32767},
                          {WavEncoding::Pcm24, 1e-6f},     {WavEncoding::Pcm32, 1e-6f},
                          {WavEncoding::Float32, 1e-7f},   {WavEncoding::Float64, 1e-7f}};
    for (const Case& c : cases)
        for (int channels : {1, 2})
            for (bool extensible : {false, true}) {
                SCOPED_TRACE(testing::Message() << "bits " << BitsOf(c.encoding) << " channels " << channels
                                                << (extensible ? " extensible" : ""));
                WavFormat format{c.encoding, channels, 22050, extensible};
                // 441 Hz at 22050 Hz is exactly 50 frames a period, so the 500 frames hold ten
                // whole periods. The samples are interleaved, which makes the vector 500 times the
                // channel count long.
                auto samples = Sine(441, 22050, 500, channels, 0.8);
                if (channels == 2)  // tell the channels apart: right is inverted
                    for (std::size_t i = 1; i < samples.size(); i += 2) samples[i] = -samples[i];
                std::string error;
                auto clip = DecodeText(Wav(format, samples), &error);
                ASSERT_TRUE(clip) << error;
                EXPECT_EQ(clip->name(), "clip");
                EXPECT_EQ(clip->sampleRate(), 22050);
                EXPECT_EQ(clip->channels(), channels);
                // Must stop the test on a mismatch, because the loop below indexes the clip by the
                // source's sample count.
                ASSERT_EQ(clip->frames(), 500u);
                EXPECT_NEAR(clip->length(), 500.0 / 22050, 1e-9);
                // Two steps are allowed because writing and reading scale differently. In 8 bits
                // the writer multiplies by 127, while the reader is expected to divide by 128 (see
                // the next test): at 0.8 that costs up to 0.8 of a step, and rounding adds up to
                // half a step more.
                for (std::size_t i = 0; i < samples.size(); ++i)
                    ASSERT_NEAR(clip->samples()[i], samples[i], 2 * c.tolerance) << "sample " << i;
            }
}

// 8-bit WAV samples are unsigned, unlike the wider integer formats, so silence is 128 and the
// decoder has to subtract it before scaling.
TEST(AudioClipTest, EightBitSilenceIsTheMiddleValueAndExtremesMapToPlusMinusOne) {
    WavFormat format{WavEncoding::Pcm8, 1, 8000};
    // Built from a list of chars so that the zero byte is kept; a string literal would end there.
    std::string data{char(128), char(0), char(255)};
    auto clip = DecodeText(RiffWave(Chunk("fmt ", FmtChunk(format)) + Chunk("data", data)));
    ASSERT_TRUE(clip);
    EXPECT_FLOAT_EQ(clip->samples()[0], 0.0f);
    EXPECT_FLOAT_EQ(clip->samples()[1], -1.0f);
    // (255 - 128) / 128 is 0.9922, one step short of full scale, so the top value only comes near
    // 1 while the bottom one reaches -1 exactly.
    EXPECT_NEAR(clip->samples()[2], 1.0f, 1.0f / 128);
}

// Files with more channels than the mixer plays come down to stereo: even channels to the left,
// odd ones to the right, each side the mean of its channels.
TEST(AudioClipTest, MoreThanTwoChannelsMixDownToStereo) {
    struct Case {
        int channels;
        std::vector<float> frame;
        float left, right;
    };
    // With 3 channels the left side is (0.3 + 0.1) / 2 = 0.2 and the right is channel 1 alone.
    // With 6 the left is (0.6 + 0.3 + 0.0) / 3 = 0.3 and the right (-0.6 + 0.0 - 0.3) / 3 = -0.3.
    // Dividing by the number of channels on that side, not by the total, keeps the loudness.
    const Case cases[] = {{3, {0.3f, 0.2f, 0.1f}, 0.2f, 0.2f},
                          {6, {0.6f, -0.6f, 0.3f, 0.0f, 0.0f, -0.3f}, 0.3f, -0.3f},
                          {8, {0.8f, 0.8f, 0.8f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.4f, 0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        std::vector<float> samples;
        for (int f = 0; f < 4; ++f) samples.insert(samples.end(), c.frame.begin(), c.frame.end());
        auto clip = DecodeText(Wav({WavEncoding::Float32, c.channels, 44100}, samples));
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->channels(), 2);
        // Counts frames, not samples: the four frames written stay four, whatever the channel
        // count was.
        ASSERT_EQ(clip->frames(), 4u);
        EXPECT_NEAR(clip->samples()[0], c.left, 1e-6);
        EXPECT_NEAR(clip->samples()[1], c.right, 1e-6);
    }
}

// Chunks before and between the format and the data, odd-sized ones padded, are stepped over.
TEST(AudioClipTest, OtherChunksAreSkippedWithTheirPadding) {
    WavFormat format{WavEncoding::Pcm16, 1, 16000};
    auto samples = Sine(1000, 16000, 64);
    // The three bytes of "odd" need one pad byte that the chunk's size field does not count. A
    // reader that stepped by the size alone would look for the format one byte too early.
    std::string wav = RiffWave(Chunk("LIST", "odd") + Chunk("fmt ", FmtChunk(format)) + Chunk("fact", "1234") +
                               Chunk("data", EncodeSamples(format, samples)));
    auto clip = DecodeText(wav);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frames(), 64u);
}

// A data chunk that claims more than the file holds keeps the whole frames that are there.
TEST(AudioClipTest, TruncatedDataKeepsTheWholeFramesPresent) {
    testing_support::LogCapture logs;
    WavFormat format{WavEncoding::Pcm16, 2, 8000};
    std::string full = Wav(format, Sine(400, 8000, 100, 2));
    std::string cut = full.substr(0, full.size() - 41);  // 10 whole frames and one byte short
    auto clip = DecodeText(cut);
    ASSERT_TRUE(clip);
    // The 400 data bytes lose 41, leaving 359: 89 frames of 4 bytes and 3 bytes of a ninetieth,
    // which are dropped. The size in the data header still says 400, and that is what shows the
    // file was cut.
    EXPECT_EQ(clip->frames(), 89u);
    EXPECT_TRUE(logs.Contains("ends inside its data"));
}

TEST(AudioClipTest, BadFilesAreRefusedWithTheReason) {
    WavFormat mono16{WavEncoding::Pcm16, 1, 8000};
    // Writes the format fields exactly as given, even when they contradict each other, and adds 64
    // bytes of data so that a missing or empty data chunk cannot be the reason for the refusal.
    auto fmtWith = [](std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t block,
                      std::uint16_t bits) {
        return RiffWave(Chunk("fmt ", U16(tag) + U16(channels) + U32(rate) + U32(rate * block) + U16(block) + U16(bits)) +
                        Chunk("data", std::string(64, '\0')));
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    // The reason is only a fragment of the message, so the wording around it may change. The block
    // size entry has 2 channels of 16 bits, which need 4 bytes a frame and not the 2 it claims;
    // the 65-channel entry has the matching block of 130, so the channel count alone is wrong.
    const Case cases[] = {
        {"empty", "", "empty"},
        {"text", "just some text, not a sound at all", "neither a WAV nor an Ogg Vorbis"},
        {"riff of another kind", "RIFF" + U32(4) + "AVI ", "neither a WAV"},
        {"header only", RiffWave(""), "no format chunk"},
        {"format cut short", RiffWave(Chunk("fmt ", "\x01\x00\x01\x00")), "no format chunk"},
        {"no data", RiffWave(Chunk("fmt ", FmtChunk(mono16))), "no data chunk"},
        {"zero channels", fmtWith(1, 0, 8000, 2, 16), "0 channels"},
        {"too many channels", fmtWith(1, 65, 8000, 130, 16), "65 channels"},
        {"rate zero", fmtWith(1, 1, 0, 2, 16), "sample rate 0 Hz"},
        {"rate too high", fmtWith(1, 1, 5000000, 2, 16), "sample rate 5000000 Hz"},
        {"ADPCM", fmtWith(2, 1, 8000, 2, 16), "format 2"},
        {"12-bit", fmtWith(1, 1, 8000, 2, 12), "12 bits"},
        {"16-bit float", fmtWith(3, 1, 8000, 2, 16), "format 3, 16 bits"},
        {"block size that does not fit", fmtWith(1, 2, 8000, 2, 16), "block size 2"},
        {"Ogg page of noise", "OggS" + std::string(300, '\x5a'), "not a readable Ogg Vorbis"},
        {"Ogg signature only", "OggS", "not a readable Ogg Vorbis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so a message left by the case before cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(DecodeText(c.bytes, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A small file must not decode to an endless clip.
TEST(AudioClipTest, ClipsLongerThanTheLimitAreRefused) {
    // One byte a frame at the lowest accepted rate gives the longest clip for the fewest bytes.
    WavFormat format{WavEncoding::Pcm8, 1, AudioClip::kMinSampleRate};
    const auto frames = static_cast<std::size_t>(AudioClip::kMaxSeconds * AudioClip::kMinSampleRate);
    std::string header = Chunk("fmt ", FmtChunk(format));
    std::string error;
    // The limit is inclusive: a clip of exactly the longest length still decodes, and two frames
    // more do not.
    EXPECT_TRUE(DecodeText(RiffWave(header + Chunk("data", std::string(frames, char(128)))), &error)) << error;
    EXPECT_FALSE(DecodeText(RiffWave(header + Chunk("data", std::string(frames + 2, char(128)))), &error));
    EXPECT_NE(error.find("longer than 1800 s"), std::string::npos) << error;
}

// Many channels at a high rate: the cap on decoded samples refuses the file from its header,
// before any of its data is read. The data lies in untouched pages of an anonymous mapping, so
// a decoder that read or decoded it would take hundreds of megabytes and come back with a clip.
TEST(AudioClipTest, FilesOverTheDecodedSampleCapAreRefusedBeforeTheirDataIsRead) {
    static_assert(AudioClip::kMaxDecodedSamples >= 30ull * 60 * 48000 * 2, "30 minutes of 48 kHz stereo fit");
    struct Case {
        int channels;
        std::uint32_t rate;
    };
    // The cap counts the file's own channels, not the stereo mix. The 3-channel entry shows it:
    // 172800000 / 3 + 1 is 57600001 frames, which would mix down to 115200002 samples, under the
    // cap, yet the file is refused.
    const Case cases[] = {{64, 48000}, {64, static_cast<std::uint32_t>(AudioClip::kMaxSampleRate)}, {3, 96000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // One frame over the cap, short of 30 minutes at the file's rate.
        const std::uint64_t frames = AudioClip::kMaxDecodedSamples / c.channels + 1;
        // Keeps the length limit out of play, so the refusal can only come from the sample cap.
        ASSERT_LT(frames, static_cast<std::uint64_t>(AudioClip::kMaxSeconds * c.rate));
        const std::size_t dataBytes = static_cast<std::size_t>(frames) * c.channels;  // 8-bit samples
        // Put together by hand because Chunk would need the whole data as a string. The RIFF size
        // adds 36 to the data: 4 for "WAVE", 24 for the format chunk with its header and 8 for the
        // data header.
        const std::string header = "RIFF" + U32(static_cast<std::uint32_t>(dataBytes + 36)) + "WAVE" +
                                   Chunk("fmt ", FmtChunk({WavEncoding::Pcm8, c.channels, static_cast<int>(c.rate)})) +
                                   "data" + U32(static_cast<std::uint32_t>(dataBytes));
        const std::size_t size = header.size() + dataBytes;
        void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED, which is not null.
        ASSERT_NE(map, MAP_FAILED);
        std::memcpy(map, header.data(), header.size());
        std::string error;
        auto clip = AudioClip::Decode({static_cast<const std::uint8_t*>(map), size}, "wide", &error);
        ::munmap(map, size);
        EXPECT_FALSE(clip);
        EXPECT_NE(error.find("more than 172800000 samples of " + std::to_string(c.channels) + " channels"),
                  std::string::npos)
            << error;
    }
}

// A data chunk that is present but empty is accepted, unlike a missing one, which is refused as
// "no data chunk".
TEST(AudioClipTest, AnEmptyDataChunkIsAClipOfNoLength) {
    auto clip = DecodeText(Wav({WavEncoding::Pcm16, 2, 44100}, {}));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frames(), 0u);
    EXPECT_EQ(clip->length(), 0.0);
}

TEST(AudioClipTest, NonFiniteFloatSamplesBecomeSilence) {
    std::vector<float> samples{0.5f, std::nanf(""), INFINITY, -INFINITY};
    auto clip = DecodeText(Wav({WavEncoding::Float32, 1, 8000}, {}));
    std::string raw = RiffWave(Chunk("fmt ", FmtChunk({WavEncoding::Float32, 1, 8000})) +
                               Chunk("data", [&] {
                                   std::string d;
                                   for (float f : samples) {
                                       std::uint32_t u;
                                       // Copies the bit pattern; a plain assignment would convert
                                       // the value, which is undefined for NaN and the infinities.
                                       std::memcpy(&u, &f, 4);
                                       d += U32(u);
                                   }
                                   return d;
                               }()));
    clip = DecodeText(raw);
    ASSERT_TRUE(clip);
    // Exact comparison also catches a NaN that slipped through, since NaN equals nothing, itself
    // included.
    EXPECT_EQ(clip->samples(), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}));
    // Samples handed straight to Create get the same cleaning as decoded ones, so the mixer meets
    // finite values by either way in.
    auto made = AudioClip::Create("made", 1, 8000, samples);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->samples(), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}));
}

// Ogg Vorbis made by a real encoder: rate, channels, length, pitch and loudness survive.
TEST(AudioClipTest, OggVorbisFromTheEncoderDecodesToItsTone) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        // 11025 frames do not fill a whole number of Vorbis blocks, so the exact count below holds
        // only if the surplus of the last block is trimmed.
        const std::size_t frames = 22050 / 2;
        std::string ogg = OggFromWav(SineWav(440, 22050, frames, channels, 0.5));
        std::string error;
        auto clip = DecodeText(ogg, &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_EQ(clip->sampleRate(), 22050);
        EXPECT_EQ(clip->channels(), channels);
        EXPECT_EQ(clip->frames(), frames);
        auto left = Channel(clip->samples(), channels, 0);
        // The codec is lossy, so pitch and peak are measured instead of comparing samples, leaving
        // out 1000 frames at each end where the tone starts and stops abruptly.
        EXPECT_NEAR(Frequency(left, 22050, 1000, frames - 1000), 440.0, 1.0);
        EXPECT_NEAR(Peak(left, 1000, frames - 1000), 0.5, 0.05);
    }
}

// A cut-off stream plays what decodes or is refused; it never reads past its bytes.
TEST(AudioClipTest, TruncatedOggVorbisNeverReadsPastItsBytes) {
    std::string ogg = OggFromWav(SineWav(440, 22050, 22050, 1, 0.5));
    // The cuts fall just past the 4-byte signature, early in the stream, part way through, and one
    // byte before the end.
    for (std::size_t keep : {std::size_t{5}, std::size_t{60}, ogg.size() / 8, ogg.size() / 2, ogg.size() - 1}) {
        SCOPED_TRACE(keep);
        std::string error;
        // substr makes a string of the kept bytes only, so the rest of the stream does not lie
        // behind the view for the decoder to find.
        auto clip = DecodeText(ogg.substr(0, keep), &error);
        if (clip) EXPECT_LE(clip->frames(), 22050u);
        else EXPECT_FALSE(error.empty());
    }
}

}  // namespace

namespace {

TEST(WavEncodeTest, EncodedSixteenBitWavDecodesToTheSamplesItHolds) {
    // Three stereo frames that include both ends of the 16-bit range and half scale in each
    // direction.
    const std::vector<std::int16_t> stereo = {0, 32767, -32768, 16384, -16384, 0};
    const std::string wav = engine::audio::EncodePcm16Wav(22050, 2, stereo);
    auto clip = engine::audio::AudioClip::Decode(
        {reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()}, "encoded");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->sampleRate(), 22050);
    ASSERT_EQ(clip->frames(), 3u);
    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to 0.99997; the tolerance is about
    // three 16-bit steps.
    for (std::size_t i = 0; i < stereo.size(); ++i) EXPECT_NEAR(clip->samples()[i], stereo[i] / 32768.0, 1e-4) << i;
    // Three samples are not a whole number of stereo frames. The next call passes samples that do
    // fit its one channel, so there only the zero rate is at fault.
    EXPECT_THROW(engine::audio::EncodePcm16Wav(22050, 2, std::vector<std::int16_t>{1, 2, 3}), std::invalid_argument);
    EXPECT_THROW(engine::audio::EncodePcm16Wav(0, 1, stereo), std::invalid_argument);
}

}  // namespace
