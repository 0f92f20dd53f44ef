#pragma once
#include <cstdint>
#include <memory>

#include "engine/Export.h"
#include "engine/core/Component.h"

namespace engine::audio {

class AudioClip;

// Plays clips from a node: one main playback of clip() (Play, Stop, loop) and any number of
// one-shots on top of it, which overlap each other and the main playback. Disabling or
// destroying the source ends everything it plays.
class TOMEVA_API AudioSource : public Component {
public:
    AudioSource();
    ~AudioSource() override;

    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    // A new clip ends the main playback of the old one.
    void SetClip(std::shared_ptr<AudioClip> clip);
    bool loop() const { return loop_; }
    // Applies to the main playback at once.
    void SetLoop(bool loop);
    // Kept as given. The mixer hears a volume below 0 (or not a number) as silence and holds
    // one above Mixer::kMaxGain there; the mixed sum is clipped to the output range.
    float volume() const { return volume_; }
    // Applies to everything the source plays, one-shots included.
    void SetVolume(float volume);

    // Starts clip() from its beginning (restarting it when it plays). Nothing without a clip.
    void Play();
    // Ends the main playback and the one-shots.
    void Stop();
    // The main playback or a one-shot is playing.
    bool isPlaying() const;
    // Plays `clip` once at volume() * volumeScale, over whatever plays already.
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);

    std::string TypeName() const override { return "AudioSource"; }

protected:
    void OnDisable() override;
    void OnDestroy() override;

private:
    std::uint32_t id_;
    std::uint64_t play_ = 0;  // the main playback, 0 when none
    std::shared_ptr<AudioClip> clip_;
    bool loop_ = false;
    float volume_ = 1.0f;
};

}  // namespace engine::audio
