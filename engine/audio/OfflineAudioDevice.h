#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Export.h"

namespace engine::audio {

class Mixer;

// An output without hardware: a thread of its own renders the mixer's blocks into a buffer.
// Real-time mode paces the blocks by the clock, as a sound card would (the player with no
// device); otherwise blocks are rendered only when Render asks for them, so a test decides
// exactly which frames of game code come before which block.
class TOMEVA_API OfflineAudioDevice {
public:
    // keepFrames: the buffer holds at most this many of the latest frames (0: all).
    OfflineAudioDevice(Mixer& mixer, bool realTime, std::size_t keepFrames = 0);
    ~OfflineAudioDevice();
    OfflineAudioDevice(const OfflineAudioDevice&) = delete;
    OfflineAudioDevice& operator=(const OfflineAudioDevice&) = delete;

    // Renders at least `frames` more frames (whole blocks) on the mixing thread and returns once
    // they are in the buffer. Does nothing in real-time mode.
    void Render(std::size_t frames);
    // The kept samples, interleaved at the mixer's rate and channel count.
    std::vector<float> Captured() const;
    // Frames rendered since the start (also those no longer kept).
    std::uint64_t framesRendered() const;
    // Forgets the kept samples.
    void Clear();
    bool realTime() const { return realTime_; }

private:
    void Run();

    Mixer& mixer_;
    const bool realTime_;
    const std::size_t keepSamples_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::uint64_t wantedBlocks_ = 0, renderedBlocks_ = 0;
    bool stop_ = false;
    std::vector<float> captured_;
    std::thread thread_;
};

}  // namespace engine::audio
