#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Export.h"

namespace engine::content {
class AudioClipAsset;
}

namespace engine::audio {

// Decoded audio: 32-bit float samples, interleaved, one or two channels, at the rate of the
// file it came from (the mixer resamples to the device rate). Immutable once made, so the
// mixer thread may read it while the main thread holds it.
class TOMEVA_API AudioClip {
public:
    // The longest clip a file may decode to; longer ones are refused (a tiny file must not
    // decode to gigabytes).
    static constexpr double kMaxSeconds = 30 * 60;
    // The most samples (frames times the file's own channels, before the mix-down) a file may
    // decode to, whatever its rate and channel count: 30 minutes of 48 kHz stereo.
    static constexpr std::uint64_t kMaxDecodedSamples = 30ull * 60 * 48000 * 2;
    static constexpr int kMinSampleRate = 1000;
    static constexpr int kMaxSampleRate = 768000;

    // Decodes a WAV (PCM 8/16/24/32-bit, float 32/64-bit) or Ogg Vorbis file image. Files with more
    // than two channels are mixed down to stereo. Null when the bytes are not such a file, with
    // the reason in *error when given. A WAV whose data stops early keeps the whole frames there.
    static std::shared_ptr<AudioClip> Decode(std::span<const std::uint8_t> fileBytes, std::string name,
                                             std::string* error = nullptr);
    // Decodes a content item; the clip is named after the last part of the item's key
    // ("sounds/click" gives "click"). Null with an error line when the bytes do not decode.
    static std::shared_ptr<AudioClip> FromAsset(const content::AudioClipAsset& asset);
    // A clip from samples made in code (interleaved; channels 1 or 2). Non-finite samples become 0.
    static std::shared_ptr<AudioClip> Create(std::string name, int channels, int sampleRate,
                                             std::vector<float> interleaved);

    const std::string& name() const { return name_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    std::uint64_t frames() const { return channels_ ? samples_.size() / static_cast<std::size_t>(channels_) : 0; }
    double length() const { return sampleRate_ ? static_cast<double>(frames()) / sampleRate_ : 0.0; }
    const std::vector<float>& samples() const { return samples_; }

    AudioClip(std::string name, int channels, int sampleRate, std::vector<float> interleaved);

private:
    std::string name_;
    int channels_;
    int sampleRate_;
    std::vector<float> samples_;
};

}  // namespace engine::audio
