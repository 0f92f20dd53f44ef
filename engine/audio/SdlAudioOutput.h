#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine::audio {

class Mixer;

// The sound card through SDL2, which is loaded when first needed, so that a machine without
// SDL2 or without a device still runs (on the offline device). Float stereo at the device's
// own rate; SDL's callback thread renders the mixer's blocks.
class SdlAudioOutput {
public:
    // Opens the default output device. Null, with the reason in *error, when SDL2 cannot be
    // loaded or no device opens.
    static std::unique_ptr<SdlAudioOutput> Open(int wantedRate, int blockFrames, std::string* error);
    ~SdlAudioOutput();
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

    int sampleRate() const { return rate_; }
    // SDL's driver name ("pulseaudio", "alsa", "disk", ...).
    const std::string& driver() const { return driver_; }
    // Starts feeding the device from `mixer` (made at sampleRate(), two channels); it must
    // outlive this output.
    void Start(Mixer& mixer);

private:
    SdlAudioOutput() = default;
    static void Fill(void* self, std::uint8_t* stream, int len);

    std::uint32_t device_ = 0;
    int rate_ = 0;
    std::string driver_;
    Mixer* mixer_ = nullptr;
    std::vector<float> block_;
    std::size_t blockUsed_ = 0;  // samples of block_ already handed to the device
};

}  // namespace engine::audio
