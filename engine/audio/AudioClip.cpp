/*
 * Turns the bytes of a WAV or Ogg Vorbis file into a clip of interleaved float samples with one or
 * two channels. Decode picks a decoder from the content, the decoder fills a Decoded with the
 * file's own channel count, DownMix reduces that to at most stereo, and the AudioClip constructor
 * cleans the samples. Both decoders apply the same limits on channels, sample rate, length and
 * total samples. Failures travel as a false result plus a reason in an optional string; FromAsset
 * logs that reason, and Create logs its own when given a bad shape.
 */
#include "engine/audio/AudioClip.h"

#include <cmath>
#include <cstring>

#include "engine/content/Assets.h"
#include "engine/core/Log.h"

// Declarations only: the library is Debian's compiled libstb.
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace engine::audio {

namespace {

// Limits what a file may declare, not what a clip holds, which is one or two channels after
// DownMix.
constexpr int kMaxFileChannels = 64;

// Reads little-endian byte by byte, so neither the alignment of p nor the byte order of the
// machine matters. The caller must have checked that the bytes are there.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Returns false so that a decoder can record the reason and leave in one statement. The error
// pointer may be null.
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Must pass before a decoder computes sizes or narrows the rate to int. The wide rate parameter
// takes the unsigned 32-bit value from a file without turning it negative.
bool CheckShape(int channels, long long rate, std::string* error) {
    if (channels < 1 || channels > kMaxFileChannels)
        return Fail(error, "it has " + std::to_string(channels) + " channels (1 to " + std::to_string(kMaxFileChannels) +
                               " are played)");
    if (rate < AudioClip::kMinSampleRate || rate > AudioClip::kMaxSampleRate)
        return Fail(error, "its sample rate " + std::to_string(rate) + " Hz is outside " +
                               std::to_string(AudioClip::kMinSampleRate) + " to " +
                               std::to_string(AudioClip::kMaxSampleRate) + " Hz");
    return true;
}

std::uint64_t MaxFrames(int rate) { return static_cast<std::uint64_t>(AudioClip::kMaxSeconds * rate); }

// Both decoders check MaxFrames first, so frames is already bounded and the 64-bit product with at
// most 64 channels cannot wrap.
bool TooManySamples(std::uint64_t frames, int channels) {
    return frames * static_cast<std::uint64_t>(channels) > AudioClip::kMaxDecodedSamples;
}

// The bracketed hint is fixed text, worth 172,800,000 samples (1800 s x 48000 x 2), and does not
// follow the constant if that changes.
std::string TooManySamplesReason(int channels) {
    return "it decodes to more than " + std::to_string(AudioClip::kMaxDecodedSamples) + " samples of " +
           std::to_string(channels) + " channels (30 minutes of 48 kHz stereo)";
}

// Interleaved samples of `channels` channels to one or two: stereo keeps left and right; more
// channels average the even ones into the left and the odd ones into the right.
std::vector<float> DownMix(std::vector<float> in, int channels, int* outChannels) {
    if (channels <= 2) {
        *outChannels = channels;
        return in;
    }
    *outChannels = 2;
    const std::size_t frames = in.size() / static_cast<std::size_t>(channels);
    // Channels 0, 2, 4 go left and 1, 3 go right, so the left gets the extra one when the count is
    // odd. Five channels give shares of 1/3 and 1/2, which keeps each average within the range of
    // its inputs.
    const float leftShare = 1.0f / static_cast<float>((channels + 1) / 2);
    const float rightShare = 1.0f / static_cast<float>(channels / 2);
    std::vector<float> out(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        float l = 0, r = 0;
        const float* s = &in[f * channels];
        // The conditional yields the variable itself, so the sample is added to r for odd channels
        // and to l for even ones.
        for (int c = 0; c < channels; ++c) (c % 2 ? r : l) += s[c];
        out[2 * f] = l * leftShare;
        out[2 * f + 1] = r * rightShare;
    }
    return out;
}

// What a decoder hands to Decode: interleaved samples still in the file's channel count, before
// DownMix.
struct Decoded {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
};

// Walks the chunks to find the format and the data, checks them, then converts each sample to
// float.
bool DecodeWav(std::span<const std::uint8_t> b, Decoded* out, std::string* error) {
    const std::uint8_t* fmt = nullptr;
    std::size_t fmtSize = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    bool truncated = false;
    // Starts behind the 12-byte RIFF/WAVE header. The walk ends at the first data chunk, so a
    // format chunk placed after it is not seen and the file is refused.
    for (std::size_t at = 12; at + 8 <= b.size() && !data;) {
        const std::uint8_t* chunk = b.data() + at;
        // Held in 64 bits so that adding the chunk header and padding to a size near 4 GiB does
        // not wrap.
        std::uint64_t size = U32(chunk + 4);
        std::size_t left = b.size() - at - 8;
        // Clamped to the bytes really present, so a chunk that claims more than the file holds is
        // never read past its end.
        std::size_t have = size < left ? static_cast<std::size_t>(size) : left;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            fmt = chunk + 8;
            fmtSize = have;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = have;
            truncated = have < size;
        }
        at += 8 + size + (size & 1);  // chunks are padded to an even size
    }
    // The fields read below reach up to byte 16 of the chunk.
    if (!fmt || fmtSize < 16) return Fail(error, "it has no format chunk");
    if (!data) return Fail(error, "it has no data chunk");

    std::uint16_t tag = U16(fmt);
    const int channels = U16(fmt + 2);
    const std::uint32_t rate = U32(fmt + 4);
    const std::uint16_t blockAlign = U16(fmt + 12);
    const int bits = U16(fmt + 14);
    if (tag == 0xFFFE && fmtSize >= 26) tag = U16(fmt + 24);  // extensible: the sub-format's tag
    if (!CheckShape(channels, rate, error)) return false;
    const bool pcm = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieee = tag == 3 && (bits == 32 || bits == 64);
    if (!pcm && !ieee)
        return Fail(error, "its encoding (format " + std::to_string(tag) + ", " + std::to_string(bits) +
                               " bits) is not PCM 8/16/24/32-bit or float 32/64-bit");
    const std::size_t bytes = static_cast<std::size_t>(bits / 8);
    const std::size_t stride = bytes * static_cast<std::size_t>(channels);
    // Samples are read back to back, so the declared block must equal the packed frame: 16-bit
    // stereo needs 2 x 2 = 4 bytes.
    if (blockAlign != stride)
        return Fail(error, "its block size " + std::to_string(blockAlign) + " does not fit " +
                               std::to_string(channels) + " channels of " + std::to_string(bits) + " bits");

    // Integer division drops an incomplete last frame: 10 bytes at a stride of 4 give 2 frames.
    // The limits are then checked before the sample buffer is allocated.
    std::uint64_t frames = dataSize / stride;
    if (frames > MaxFrames(static_cast<int>(rate)))
        return Fail(error, "it is longer than " + std::to_string(static_cast<int>(AudioClip::kMaxSeconds)) + " s");
    if (TooManySamples(frames, channels)) return Fail(error, TooManySamplesReason(channels));
    if (truncated || dataSize % stride)
        Log::Warning("audio: a WAV file ends inside its data; playing the " + std::to_string(frames) +
                     " whole frames there");

    out->channels = channels;
    out->rate = static_cast<int>(rate);
    out->samples.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    const std::uint8_t* p = data;
    for (float& s : out->samples) {
        if (ieee && bits == 32) {
            float v;
            std::uint32_t u = U32(p);
            // Copies the bit pattern; a cast would convert the integer's value instead.
            std::memcpy(&v, &u, 4);
            s = v;
        } else if (ieee) {
            std::uint64_t u = U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32;
            double v;
            std::memcpy(&v, &u, 8);
            s = static_cast<float>(v);
        } else if (bits == 8) {
            s = (static_cast<int>(p[0]) - 128) / 128.0f;  // 8-bit WAV is unsigned
        } else if (bits == 16) {
            // Dividing by 32768 maps -32768 to exactly -1, while 32767 stays just below 1.
            s = static_cast<std::int16_t>(U16(p)) / 32768.0f;
        } else if (bits == 24) {
            // Puts the three bytes in the top of the word and shifts back down, which spreads the
            // sign bit: FF FF FF becomes -256 and then -1.
            std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                       static_cast<std::uint32_t>(p[1]) << 16 |
                                                       static_cast<std::uint32_t>(p[2]) << 24) >> 8;
            s = static_cast<float>(v) / 8388608.0f;
        } else {
            // Divided as a double, since a float cannot hold all 32-bit integers exactly; rounding
            // happens once, in the final cast.
            s = static_cast<float>(static_cast<std::int32_t>(U32(p)) / 2147483648.0);
        }
        p += bytes;
    }
    return true;
}

// Decodes in blocks and tests the limits after each, because the decoded length is not known
// beforehand. The decoder reads from b while it is open, and each exit after opening has to close
// it.
bool DecodeVorbis(std::span<const std::uint8_t> b, Decoded* out, std::string* error) {
    // The library takes the length as an int.
    if (b.size() > static_cast<std::size_t>(INT32_MAX)) return Fail(error, "it is too large");
    int err = 0;
    stb_vorbis* v = stb_vorbis_open_memory(b.data(), static_cast<int>(b.size()), &err, nullptr);
    if (!v) return Fail(error, "it is not a readable Ogg Vorbis stream (decoder error " + std::to_string(err) + ")");
    stb_vorbis_info info = stb_vorbis_get_info(v);
    if (!CheckShape(info.channels, info.sample_rate, error)) {
        stb_vorbis_close(v);
        return false;
    }
    out->channels = info.channels;
    out->rate = static_cast<int>(info.sample_rate);
    const std::uint64_t maxFrames = MaxFrames(out->rate);
    // Room for 4,096 frames; the call below takes the size in floats, not frames.
    std::vector<float> chunk(4096 * static_cast<std::size_t>(info.channels));
    std::uint64_t frames = 0;
    for (;;) {
        // Returns frames per channel, hence the multiplication by the channel count when the block
        // is appended. Zero means that nothing is left.
        int n = stb_vorbis_get_samples_float_interleaved(v, info.channels, chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) break;
        frames += static_cast<std::uint64_t>(n);
        // Tested before the block is appended, so a small file that expands enormously is stopped
        // at the limit.
        if (frames > maxFrames) {
            stb_vorbis_close(v);
            return Fail(error, "it is longer than " + std::to_string(static_cast<int>(AudioClip::kMaxSeconds)) + " s");
        }
        if (TooManySamples(frames, info.channels)) {
            stb_vorbis_close(v);
            return Fail(error, TooManySamplesReason(info.channels));
        }
        out->samples.insert(out->samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
    }
    stb_vorbis_close(v);
    return true;
}

}  // namespace

// Does not check channels or rate; Create and Decode do that before they get here.
AudioClip::AudioClip(std::string name, int channels, int sampleRate, std::vector<float> interleaved)
    : name_(std::move(name)), channels_(channels), sampleRate_(sampleRate), samples_(std::move(interleaved)) {
    for (float& s : samples_)
        if (!std::isfinite(s)) s = 0.0f;  // one NaN would silence the whole mix
    // Cuts an incomplete last frame, so 7 stereo samples become 6. The test on channels_ avoids a
    // division by zero.
    if (channels_ > 0) samples_.resize(samples_.size() - samples_.size() % static_cast<std::size_t>(channels_));
}

// For samples made in code. A shape outside the limits is logged and gives null, so callers have
// to test the result.
std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int channels, int sampleRate,
                                             std::vector<float> interleaved) {
    if (channels < 1 || channels > 2 || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
        Log::Error("audio: AudioClip::Create takes 1 or 2 channels at " + std::to_string(kMinSampleRate) + " to " +
                   std::to_string(kMaxSampleRate) + " Hz");
        return nullptr;
    }
    return std::make_shared<AudioClip>(std::move(name), channels, sampleRate, std::move(interleaved));
}

// Goes by the bytes and not by the name, which is only stored. On failure it returns null and
// leaves the reason in error, if given; reporting it is up to the caller.
std::shared_ptr<AudioClip> AudioClip::Decode(std::span<const std::uint8_t> b, std::string name, std::string* error) {
    Decoded d;
    bool ok;
    using Format = content::AudioClipAsset::Format;
    const Format format = content::AudioClipAsset::FormatOf({reinterpret_cast<const char*>(b.data()), b.size()});
    if (format == Format::Wav)
        ok = DecodeWav(b, &d, error);
    else if (format == Format::OggVorbis)
        ok = DecodeVorbis(b, &d, error);
    else
        ok = Fail(error, b.empty() ? "it is empty" : "it is neither a WAV nor an Ogg Vorbis file");
    if (!ok) return nullptr;
    int channels = 0;
    auto samples = DownMix(std::move(d.samples), d.channels, &channels);
    return std::make_shared<AudioClip>(std::move(name), channels, d.rate, std::move(samples));
}

std::shared_ptr<AudioClip> AudioClip::FromAsset(const content::AudioClipAsset& asset) {
    const std::string& key = asset.key();
    // Keeps the part after the last slash. Without a slash, npos + 1 wraps to 0 and the whole key
    // becomes the name.
    std::string name = key.substr(key.find_last_of('/') + 1);
    std::string error;
    auto clip = Decode(asset.bytes(), name, &error);
    if (!clip) Log::Error("audio: the clip " + key + " cannot be played: " + error);
    return clip;
}

}  // namespace engine::audio
