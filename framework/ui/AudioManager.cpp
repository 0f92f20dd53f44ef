/*
 * Plays music and sound effects through two audio sources that Awake adds to the manager's own
 * node. Both kinds of request check their switch, look in the shared clip cache and otherwise load
 * the clip asynchronously, so the state is checked again when the clip arrives. Sounds are limited
 * by a list of names that a frame hook empties at the end of the frame, music by a request number
 * that lets the latest request win. Switches and volumes are written to the settings and read back
 * in Awake.
 */
#include "framework/ui/AudioManager.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/content/Assets.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/core/Settings.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/util/DebugLogger.h"

namespace framework {

using engine::audio::AudioClip;
using engine::audio::AudioSource;
using engine::content::AudioClipAsset;

namespace {
const engine::ComponentRegistration kAudioManager = engine::ComponentRegistry::Register<AudioManager>("AudioManager");

// A key that was never stored counts as on; a stored value other than 1 counts as off.
bool ReadSwitch(const char* key) { return engine::Settings::GetInt(key, 1) == 1; }
}  // namespace

AudioManager::AudioManager() = default;

// Covers a manager whose OnDestroy has not removed the hook; OnDestroy sets the id to 0, so the
// hook is not removed twice.
AudioManager::~AudioManager() {
    if (m_frameHook) engine::FrameLoop::RemoveHook(m_frameHook);
}

AudioSource* AudioManager::bgm() const { return m_bgm.Get(); }
AudioSource* AudioManager::sound() const { return m_sound.Get(); }

float AudioManager::bgmVolume() const { return engine::Settings::GetFloat(volume_bgm, 1.0f); }
float AudioManager::soundVolume() const { return engine::Settings::GetFloat(volume_sound, 1.0f); }

void AudioManager::Awake() {
    SingletonBehaviour<AudioManager>::Awake();
    if (IsRefusedDuplicate()) return;  // on its way out: it must not leave sources or a hook behind
    AudioSource* music = GetNode().AddComponent<AudioSource>();
    music->SetLoop(true);
    music->SetVolume(bgmVolume());
    m_bgm = music;
    AudioSource* sounds = GetNode().AddComponent<AudioSource>();
    sounds->SetLoop(false);
    sounds->SetVolume(soundVolume());
    m_sound = sounds;
    m_isBGM_ON = ReadSwitch(audio_bg_on);
    m_isSound_ON = ReadSwitch(audio_sound_on);
    // The names asked for in a frame are forgotten once all of the frame's code has run.
    engine::Ref<AudioManager> self(this);
    // The hook holds a Ref instead of a bare pointer, so a call after the manager is destroyed
    // does nothing.
    m_frameHook = engine::FrameLoop::AddHook(engine::FramePhase::EndOfFrame, [self] {
        if (AudioManager* m = self.Get()) m->_EndFrame();
    });
}

void AudioManager::OnDestroy() {
    SingletonBehaviour<AudioManager>::OnDestroy();
    if (m_frameHook) engine::FrameLoop::RemoveHook(m_frameHook);
    m_frameHook = 0;
}

void AudioManager::SetBGMIsOn(bool isON) {
    m_isBGM_ON = isON;
    engine::Settings::SetInt(audio_bg_on, isON ? 1 : 0);
    AudioSource* music = m_bgm.Get();
    // The choice is stored by now even if there is no source to act on. Music already in the
    // wanted state is left alone, since another Play would start it from the beginning.
    if (!Instance() || !music || music->isPlaying() == isON) return;
    if (isON) music->Play();
    else music->Stop();
}

void AudioManager::SetSoundIsOn(bool isON) {
    m_isSound_ON = isON;
    engine::Settings::SetInt(audio_sound_on, isON ? 1 : 0);
}

// The settings cannot keep a volume that is not a finite number, so the source must not take
// one either: store and source always agree on what plays.
bool AudioManager::_IsVolume(const char* operation, float volume) {
    // Only NaN and the infinities are refused; a negative volume or one above 1 passes.
    if (std::isfinite(volume)) return true;
    DebugLogger::LogWarning(std::string(operation) + " ignored: the volume is not a finite number");
    return false;
}

void AudioManager::SetVolumeBGM(float volume) {
    if (!_IsVolume("SetVolumeBGM", volume)) return;
    engine::Settings::SetFloat(volume_bgm, volume);
    if (AudioSource* music = m_bgm.Get()) music->SetVolume(volume);
}

void AudioManager::SetVolumeSound(float volume) {
    if (!_IsVolume("SetVolumeSound", volume)) return;
    engine::Settings::SetFloat(volume_sound, volume);
    if (AudioSource* sounds = m_sound.Get()) sounds->SetVolume(volume);
}

void AudioManager::PlaySound(const std::string& soundName) {
    if (!m_isSound_ON) return;
    if (std::find(m_playingSounds.begin(), m_playingSounds.end(), soundName) != m_playingSounds.end()) return;
    // The name is noted before the clip is loaded, so a second request in the same frame is
    // dropped even while the first is still loading. A request made while sounds are off is not
    // noted and blocks nothing.
    m_playingSounds.push_back(soundName);
    auto cached = m_cacheDic.find(soundName);
    if (cached != m_cacheDic.end() && cached->second) {
        _PlaySoundClip(cached->second);
        return;
    }
    engine::Ref<AudioManager> self(this);
    AssetBundleManager::LoadAssets<AudioClipAsset>(
        soundName,
        [self](std::shared_ptr<AudioClipAsset> asset) {
            // The load may finish after the manager is destroyed, so the Ref is resolved before
            // any member is used.
            AudioManager* m = self.Get();
            if (!m) return;
            auto clip = asset ? AudioClip::FromAsset(*asset) : nullptr;
            // Sounds switched off while the clip was loading stay silent.
            if (!m->m_isSound_ON) {
                // The clip is still cached, so that a later request for that name can play without
                // loading.
                if (clip && !m->m_cacheDic.count(clip->name())) m->m_cacheDic[clip->name()] = clip;
                return;
            }
            m->_PlaySoundClip(std::move(clip));
        },
        true);
}

void AudioManager::_PlaySoundClip(std::shared_ptr<AudioClip> clip) {
    if (!clip) return;
    // The clip is filed under its own name, and a later request finds it when its content key
    // equals that name. This comes before the move below, which empties the pointer.
    if (!m_cacheDic.count(clip->name())) m_cacheDic[clip->name()] = clip;
    if (AudioSource* sounds = m_sound.Get()) sounds->PlayOneShot(std::move(clip));
}

void AudioManager::PlayBgm(const std::string& bgmName) {
    if (!m_isBGM_ON) return;
    // The number rises for cached clips too, so they also outdate a pending load. If "a" is
    // loading as request 1 and "b" is asked for as request 2, the clip of "a" is dropped on
    // arrival because 1 is not 2.
    const std::uint64_t request = ++m_bgmRequest;
    auto cached = m_cacheDic.find(bgmName);
    if (cached != m_cacheDic.end() && cached->second) {
        _PlayBgmClip(cached->second);
        return;
    }
    engine::Ref<AudioManager> self(this);
    AssetBundleManager::LoadAssets<AudioClipAsset>(
        bgmName,
        [self, request](std::shared_ptr<AudioClipAsset> asset) {
            AudioManager* m = self.Get();
            if (!m || request != m->m_bgmRequest) return;  // a later PlayBgm has taken over
            m->_PlayBgmClip(asset ? AudioClip::FromAsset(*asset) : nullptr);
        },
        true);
}

void AudioManager::_PlayBgmClip(std::shared_ptr<AudioClip> clip) {
    AudioSource* music = m_bgm.Get();
    if (!music) return;
    // A failed load arrives here as null and still replaces the previous clip; the test below then
    // skips Play.
    music->SetClip(std::move(clip));
    // Music switched off while its clip was loading holds the clip for the switch to start.
    if (music->clip() && m_isBGM_ON) music->Play();
}

}  // namespace framework
