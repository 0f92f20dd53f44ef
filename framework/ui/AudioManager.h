#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Object.h"
#include "framework/events/Singleton.h"

namespace engine::audio {
class AudioClip;
class AudioSource;
}  // namespace engine::audio

namespace framework {

// The game's background music and sound effects: a looping music source and a source for
// one-shot sounds that overlap, each with an on/off switch and a volume kept in the persisted
// settings. Clips come by content key through AssetBundleManager. A sound asked for several
// times in one frame plays once.
class TOMEVA_API AudioManager : public SingletonBehaviour<AudioManager> {
public:
    // Persisted-settings keys of the volumes (float, default 1).
    static constexpr const char* volume_bgm = "volume_BGM";
    static constexpr const char* volume_sound = "volume_SOUND";

    AudioManager();
    ~AudioManager() override;

    bool isBGM_ON() const { return m_isBGM_ON; }
    bool isSound_ON() const { return m_isSound_ON; }
    // The music source and the sound source (null once destroyed).
    engine::audio::AudioSource* bgm() const;
    engine::audio::AudioSource* sound() const;
    // Read from the persisted settings each time; 1 when absent.
    float bgmVolume() const;
    float soundVolume() const;

    // Stores and persists the music switch; starts the music source's clip from its beginning
    // when switching on while it is silent, stops it when switching off while it plays.
    void SetBGMIsOn(bool isON);
    // Stores and persists the sound switch; sounds already playing go on.
    void SetSoundIsOn(bool isON);
    // Persist the volume as given (no clamping) and set it on the source; a volume that is not a
    // finite number (which the settings cannot keep) is ignored with a warning.
    void SetVolumeBGM(float volume);
    void SetVolumeSound(float volume);

    // Plays the clip of content key `soundName` once over any sounds playing, unless sounds are
    // off or the name was already asked for in this frame.
    void PlaySound(const std::string& soundName);
    // Plays the clip of content key `bgmName` as looping music from its beginning, unless music is off.
    void PlayBgm(const std::string& bgmName);

    std::string TypeName() const override { return "AudioManager"; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    friend struct AudioManagerTestAccess;

    static constexpr const char* audio_bg_on = "Audio_BGM_ON";
    static constexpr const char* audio_sound_on = "Audio_Sound_ON";

    static bool _IsVolume(const char* operation, float volume);
    void _PlaySoundClip(std::shared_ptr<engine::audio::AudioClip> clip);
    void _PlayBgmClip(std::shared_ptr<engine::audio::AudioClip> clip);
    void _EndFrame() { m_playingSounds.clear(); }

    bool m_isBGM_ON = false;
    bool m_isSound_ON = false;
    engine::Ref<engine::audio::AudioSource> m_bgm;
    engine::Ref<engine::audio::AudioSource> m_sound;
    std::vector<std::string> m_playingSounds;
    std::unordered_map<std::string, std::shared_ptr<engine::audio::AudioClip>> m_cacheDic;

    std::uint64_t m_bgmRequest = 0;  // the latest PlayBgm; an older load that arrives later is not played
    std::uint64_t m_frameHook = 0;
};

}  // namespace framework
