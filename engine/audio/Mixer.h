#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Export.h"
#include "engine/audio/SpscQueue.h"

namespace engine::audio {

class AudioClip;

// A request from the main thread to the mixer, applied at the start of the next block.
struct MixCommand {
    enum class Kind : std::uint8_t {
        Play,        // start `clip` as playback `play` of `source`, at gain volume * scale
        StopSource,  // end every playback of `source`
        StopPlay,    // end playback `play`
        SetVolume,   // new volume of `source` (each playback keeps its own scale)
        SetLoop,     // playback `play` loops or not
    };
    Kind kind = Kind::Play;
    bool loop = false;
    std::uint32_t source = 0;
    std::uint64_t play = 0;
    const AudioClip* clip = nullptr;  // kept alive by the sender until the playback is reported ended
    float volume = 1.0f;
    float scale = 1.0f;
};

// Mixes playing clips into fixed blocks of interleaved float samples at the device rate, with
// linear resampling and the sum clipped to -1..1. Two threads use it: the main thread posts
// commands and takes the ids of ended playbacks; the device thread renders blocks. Neither ever
// waits for the other.
class TOMEVA_API Mixer {
public:
    static constexpr int kDefaultBlockFrames = 256;
    // Playbacks heard at once; a new one beyond this replaces the one that started first.
    static constexpr int kMaxVoices = 256;
    // Gains (volume times scale) above this are held here; negative or non-finite ones are silence.
    static constexpr float kMaxGain = 64.0f;

    // channels: 1 or 2 (other values are taken as 2).
    Mixer(int sampleRate, int channels, int blockFrames = kDefaultBlockFrames);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    int blockFrames() const { return blockFrames_; }

    // ---- main thread
    // False when the command queue is full (post it again later; nothing is lost).
    bool Post(const MixCommand& command);
    // The id of one playback that has ended (ran out, stopped or replaced) since the last call.
    bool TakeEnded(std::uint64_t& play);
    // Blocks rendered so far (any thread).
    std::uint64_t blocksRendered() const { return blocks_.load(std::memory_order_acquire); }

    // ---- device thread
    // Renders one block: blockFrames() * channels() samples into `out`.
    void RenderBlock(float* out);
    // Playbacks being mixed (device thread, or after the device stopped).
    int ActiveVoices() const;

private:
    enum class State : std::uint8_t { Free, Playing, Ending };
    struct Voice {
        const float* data = nullptr;
        std::uint64_t frames = 0;
        std::uint64_t pos = 0;   // 32.32 fixed point, in clip frames
        std::uint64_t step = 0;  // clip frames per output frame, 32.32
        std::uint64_t play = 0;
        std::uint64_t order = 0;  // start order, for replacing the oldest
        std::uint32_t source = 0;
        int channels = 1;
        float gain = 0, target = 0, scale = 1;
        bool loop = false;
        State state = State::Free;
    };

    bool Apply(const MixCommand& c);  // false: a Play found no voice; hold it for the next block
    bool Start(const MixCommand& c);
    void End(Voice& v);
    void ReportEnded();
    void MixVoice(Voice& v);

    int sampleRate_, channels_, blockFrames_;
    SpscQueue<MixCommand> commands_;
    SpscQueue<std::uint64_t> ended_;
    std::vector<Voice> voices_;
    std::vector<int> free_;
    std::vector<float> accum_;  // one stereo block
    std::optional<MixCommand> held_;
    std::uint64_t nextOrder_ = 0;
    int ending_ = 0;
    std::atomic<std::uint64_t> blocks_{0};
};

}  // namespace engine::audio
