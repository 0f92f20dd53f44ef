#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Export.h"

namespace engine::audio {

class AudioClip;
class AudioSource;
class OfflineAudioDevice;

enum class AudioOutput {
    Auto,     // the sound card when one opens, else the offline device in real time
    Device,   // the sound card only; with none, the system stays silent (and says why)
    Offline,  // the offline device, rendering only when asked (tests)
};

struct AudioSettings {
    AudioOutput output = AudioOutput::Auto;
    int sampleRate = 48000;  // the offline device's rate; a sound card may choose its own
    int channels = 2;        // the offline device's channels (1 or 2); a sound card gets stereo
    int blockFrames = 256;   // frames per mixed block
};

// The process's audio output: one mixer and the device that drives it. The first sound played
// starts it with the start settings (SetStartSettings), unless Start ran before: opening a sound
// card takes tens of milliseconds, which a program that makes its sources early (the boot scene's
// AudioManager) should pay only once it plays. Main thread only.
class TOMEVA_API AudioSystem {
public:
    // (Re)starts the output; playbacks of the previous output end.
    static void Start(const AudioSettings& settings = {});
    // Ends every playback and closes the output. Runs at process exit as well.
    static void Shutdown();
    static bool IsStarted();
    // The settings the first sound starts the output with when Start has not run (defaults: {}).
    static void SetStartSettings(const AudioSettings& settings);

    // The mixer's rate and channels, and what it plays through: "offline", or "sdl:" + driver.
    // "none" when no output runs.
    static int sampleRate();
    static int channels();
    static std::string outputName();
    // The offline device when that is the output, else null.
    static OfflineAudioDevice* offlineDevice();

    // Takes the ended playbacks from the mixer and hands over commands that found the queue
    // full. The frame loop runs this after every frame; calls that ask for playing states run it too.
    static void Update();
    // Playbacks started and not yet ended (all sources).
    static std::size_t PlaybackCount();

private:
    friend class AudioSource;
    static void EnsureStarted();
    static std::uint32_t NewSourceId();
    static std::uint64_t Play(std::uint32_t source, std::shared_ptr<const AudioClip> clip, float volume, float scale,
                              bool loop);
    static void StopSource(std::uint32_t source);
    static void StopPlay(std::uint64_t play);
    static void SetVolume(std::uint32_t source, float volume);
    static void SetLoop(std::uint64_t play, bool loop);
    static bool IsSourcePlaying(std::uint32_t source);
    static bool IsPlayPlaying(std::uint64_t play);
};

}  // namespace engine::audio
