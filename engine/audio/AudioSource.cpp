/*
 * Turns play, stop, loop and volume calls on a node into AudioSystem calls under two handles: id_
 * covers whatever the source plays, play_ the main playback alone. One-shots run under id_ and
 * their play ids are not kept, so StopPlay does not reach them. play_ is not cleared when the clip
 * runs out, so it may name an ended playback; AudioSystem ignores such ids in StopPlay and
 * SetLoop.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"

namespace engine::audio {

namespace {
const ComponentRegistration kAudioSource =
    ComponentRegistry::Register<AudioSource>("AudioSource").Field("loop", &AudioSource::SetLoop).Field("volume", &AudioSource::SetVolume);
}  // namespace

// The output starts with the first sound played, not with the source.
AudioSource::AudioSource() : id_(AudioSystem::NewSourceId()) {}

AudioSource::~AudioSource() { AudioSystem::StopSource(id_); }

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip == clip_) return;
    if (play_) AudioSystem::StopPlay(play_);
    play_ = 0;
    clip_ = std::move(clip);
}

void AudioSource::SetLoop(bool loop) {
    loop_ = loop;
    if (play_) AudioSystem::SetLoop(play_, loop);
}

void AudioSource::SetVolume(float volume) {
    volume_ = volume;
    // Dropped by AudioSystem when nothing of this source plays; volume_ then carries the value
    // into the next Play.
    AudioSystem::SetVolume(id_, volume);
}

void AudioSource::Play() {
    // StopPlay spares the one-shots; Stop would end them too.
    if (play_) AudioSystem::StopPlay(play_);
    play_ = 0;
    if (!clip_) return;
    if (!isActiveAndEnabled()) {
        Log::Warning("audio: AudioSource on " + GetNode().name() + " is disabled or inactive and plays nothing; enable it first");
        return;
    }
    play_ = AudioSystem::Play(id_, clip_, volume_, 1.0f, loop_);
}

void AudioSource::Stop() {
    play_ = 0;
    AudioSystem::StopSource(id_);
}

bool AudioSource::isPlaying() const { return AudioSystem::IsSourcePlaying(id_); }

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
    if (!clip) return;
    if (!isActiveAndEnabled()) {
        Log::Warning("audio: AudioSource on " + GetNode().name() + " is disabled or inactive and plays nothing; enable it first");
        return;
    }
    AudioSystem::Play(id_, std::move(clip), volume_, volumeScale, false);
}

void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

}  // namespace engine::audio
