#pragma once
// Shared by the audio tests: WAV files written from samples made in code, Ogg Vorbis files made
// from them by Debian's oggenc, and small readings of a mixed buffer (where sound starts, how
// loud it is, its pitch).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace audio_test {

enum class WavEncoding { Pcm8, Pcm16, Pcm24, Pcm32, Float32, Float64 };

struct WavFormat {
    WavEncoding encoding = WavEncoding::Pcm16;
    int channels = 1;
    int sampleRate = 48000;
    bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE header
};

inline int BitsOf(WavEncoding e) {
    switch (e) {
        case WavEncoding::Pcm8: return 8;
        case WavEncoding::Pcm16: return 16;
        case WavEncoding::Pcm24: return 24;
        case WavEncoding::Pcm32:
        case WavEncoding::Float32: return 32;
        case WavEncoding::Float64: return 64;
    }
    return 16;
}

inline std::string U16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
inline std::string U32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A "fmt " chunk body as a WAV writer makes it.
inline std::string FmtChunk(const WavFormat& s) {
    const int bits = BitsOf(s.encoding);
    const bool isFloat = s.encoding == WavEncoding::Float32 || s.encoding == WavEncoding::Float64;
    const std::uint32_t block = static_cast<std::uint32_t>(s.channels * bits / 8);
    std::string body = U16(s.extensible ? 0xFFFE : isFloat ? 3 : 1) + U16(s.channels) + U32(s.sampleRate) +
                       U32(s.sampleRate * block) + U16(block) + U16(bits);
    if (s.extensible)  // extension size, valid bits, channel mask, sub-format GUID (its first two bytes are the tag)
        body += U16(22) + U16(bits) + U32(0) + U16(isFloat ? 3 : 1) +
                std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return body;
}

// Encodes interleaved samples (-1..1) in the given format.
inline std::string EncodeSamples(const WavFormat& s, const std::vector<float>& samples) {
    std::string out;
    for (float f : samples) {
        double v = std::max(-1.0, std::min(1.0, static_cast<double>(f)));
        switch (s.encoding) {
            case WavEncoding::Pcm8: out += char(static_cast<std::uint8_t>(std::lround(v * 127.0) + 128)); break;
            case WavEncoding::Pcm16: out += U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0)))); break;
            case WavEncoding::Pcm24: {
                auto i = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 8388607.0)));
                out += std::string{char(i), char(i >> 8), char(i >> 16)};
                break;
            }
            case WavEncoding::Pcm32: out += U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v * 2147483647.0)))); break;
            case WavEncoding::Float32: {
                float x = static_cast<float>(v);
                std::uint32_t u;
                std::memcpy(&u, &x, 4);
                out += U32(u);
                break;
            }
            case WavEncoding::Float64: {
                std::uint64_t u;
                std::memcpy(&u, &v, 8);
                out += U32(static_cast<std::uint32_t>(u)) + U32(static_cast<std::uint32_t>(u >> 32));
                break;
            }
        }
    }
    return out;
}

inline std::string Chunk(const std::string& id, const std::string& body) {
    std::string c = id + U32(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2) c += '\0';
    return c;
}

inline std::string RiffWave(const std::string& chunks) {
    return "RIFF" + U32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

inline std::string Wav(const WavFormat& s, const std::vector<float>& samples) {
    return RiffWave(Chunk("fmt ", FmtChunk(s)) + Chunk("data", EncodeSamples(s, samples)));
}

// `frames` frames of a sine at `freq` Hz and amplitude `amp`, the same in every channel.
inline std::vector<float> Sine(double freq, int rate, std::size_t frames, int channels = 1, double amp = 0.5) {
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * channels + c] = static_cast<float>(amp * std::sin(2 * M_PI * freq * static_cast<double>(f) / rate));
    return out;
}

inline std::string SineWav(double freq, int rate, std::size_t frames, int channels = 1, double amp = 0.5) {
    WavFormat s;
    s.channels = channels;
    s.sampleRate = rate;
    return Wav(s, Sine(freq, rate, frames, channels, amp));
}

// An Ogg Vorbis file of a WAV file's sound, made by oggenc (vorbis-tools, see scripts/setup.sh).
inline std::string OggFromWav(const std::string& wav) {
    testing_support::TempDir dir;
    dir.Write("in.wav", wav);
    const std::string cmd = "oggenc -Q -q 3 -o '" + (dir.Path() / "out.ogg").string() + "' '" +
                            (dir.Path() / "in.wav").string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("oggenc failed (is vorbis-tools installed?): " + cmd);
    return dir.Read("out.ogg");
}

// ---- readings of a mixed buffer (interleaved, `channels` channels)

// One channel of an interleaved buffer.
inline std::vector<float> Channel(const std::vector<float>& s, int channels, int c) {
    std::vector<float> out;
    for (std::size_t i = c; i < s.size(); i += channels) out.push_back(s[i]);
    return out;
}

// Frames where sound starts: louder than `threshold` after at least `gap` quieter frames.
inline std::vector<std::size_t> Onsets(const std::vector<float>& mono, float threshold = 0.01f, std::size_t gap = 480) {
    std::vector<std::size_t> out;
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        if (std::fabs(mono[i]) > threshold) {
            if (quiet >= gap) out.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

inline float Peak(const std::vector<float>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float p = 0;
    for (std::size_t i = from; i < s.size() && i < to; ++i) p = std::max(p, std::fabs(s[i]));
    return p;
}

// The pitch of a steady tone, from its rising zero crossings.
inline double Frequency(const std::vector<float>& mono, int rate, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, mono.size());
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (mono[i - 1] < 0 && mono[i] >= 0) {
            if (!count) first = i;
            last = i;
            ++count;
        }
    return count < 2 ? 0.0 : (count - 1) * static_cast<double>(rate) / static_cast<double>(last - first);
}

// The last frame louder than `threshold`, plus one (0 for silence).
inline std::size_t SoundEnd(const std::vector<float>& mono, float threshold = 0.01f) {
    for (std::size_t i = mono.size(); i > 0; --i)
        if (std::fabs(mono[i - 1]) > threshold) return i;
    return 0;
}

}  // namespace audio_test
