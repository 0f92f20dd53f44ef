/*
 * Keeps the main thread's record of playbacks beside the mixer that renders them. Play makes an
 * id, stores a record that holds the clip, and posts a command with a raw clip pointer; the record
 * goes once the mixer reports that id as ended. A stop marks the record at once, so playing states
 * change before the mixer has acted on the command. Commands that find the mixer's queue full wait
 * in pending until Update hands them over.
 */
#include "engine/audio/AudioSystem.h"

#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "engine/audio/AudioClip.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/OfflineAudioDevice.h"
#include "engine/audio/SdlAudioOutput.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"

namespace engine::audio {

namespace {

struct Playback {
    std::uint32_t source = 0;
    std::shared_ptr<const AudioClip> clip;  // the mixer reads it until it reports the end
    bool stopping = false;
};

struct State {
    std::unique_ptr<Mixer> mixer;
    std::unique_ptr<SdlAudioOutput> sdl;
    std::unique_ptr<OfflineAudioDevice> offline;
    std::string name = "none";
    bool started = false;

    std::unordered_map<std::uint64_t, Playback> playbacks;
    // An entry is erased when its count reaches 0, so the presence of a source here is enough to
    // say that it plays.
    std::unordered_map<std::uint32_t, int> playing;  // source -> playbacks not stopping
    std::deque<MixCommand> pending;                   // waiting for room in the mixer's queue
    // Shutdown does not reset the ids, so one that a source still holds from before a restart
    // matches no newer playback. They start at 1 because 0 means no playback.
    std::uint64_t nextPlay = 1;
    std::uint32_t nextSource = 1;
    bool hooked = false;
    bool saidOffline = false;
    AudioSettings startSettings;  // what the first sound starts the output with
};

// Never destroyed: sources destroyed during static destruction still find it. The output itself
// is closed by an exit handler, before the library goes.
State& S() {
    static State* s = new State();
    return *s;
}

// What one second of real-time offline output keeps (nothing reads it in the player).
constexpr std::size_t kRealTimeKeptFrames = 48000;

void Post(const MixCommand& c) {
    State& s = S();
    if (!s.mixer) return;
    // Commands keep their order: once one waits, the later ones wait behind it.
    if (!s.pending.empty() || !s.mixer->Post(c)) s.pending.push_back(c);
}

void FlushPending() {
    State& s = S();
    while (!s.pending.empty() && s.mixer && s.mixer->Post(s.pending.front())) s.pending.pop_front();
}

void MarkStopping(std::uint64_t play, Playback& p) {
    (void)play;
    // A stopped playback comes here twice, at the stop and at its end report. Without this return,
    // a source with two playbacks would go from 2 to 1 at the stop and to 0 at the report, while
    // the other one still plays.
    if (p.stopping) return;
    p.stopping = true;
    auto it = S().playing.find(p.source);
    if (it != S().playing.end() && --it->second == 0) S().playing.erase(it);
}

void TakeEnded() {
    State& s = S();
    if (!s.mixer) return;
    std::uint64_t play;
    while (s.mixer->TakeEnded(play)) {
        auto it = s.playbacks.find(play);
        if (it == s.playbacks.end()) continue;
        MarkStopping(play, it->second);
        s.playbacks.erase(it);
    }
}

}  // namespace

void AudioSystem::Start(const AudioSettings& settings) {
    Shutdown();
    State& s = S();
    // The hook and the exit handler outlast a Shutdown, so a restart must not add them again.
    if (!s.hooked) {
        s.hooked = true;
        FrameLoop::AddHook(FramePhase::EndOfFrame, [] { AudioSystem::Update(); });
        std::atexit([] { AudioSystem::Shutdown(); });
    }
    // Set before a device is tried, so a failed start counts as started too: EnsureStarted does
    // not try to open the card again with each sound, and Play returns 0 for want of a mixer.
    s.started = true;
    const int block = settings.blockFrames > 0 ? settings.blockFrames : Mixer::kDefaultBlockFrames;
    if (settings.output != AudioOutput::Offline) {
        std::string error;
        s.sdl = SdlAudioOutput::Open(settings.sampleRate, block, &error);
        if (s.sdl) {
            // The mixer takes the rate the card opened with, which may differ from the requested
            // one, because clip steps are computed against it. It must exist before the output
            // starts pulling blocks from it.
            s.mixer = std::make_unique<Mixer>(s.sdl->sampleRate(), 2, block);
            s.name = "sdl:" + s.sdl->driver();
            s.sdl->Start(*s.mixer);
            Log::Info("audio: playing through SDL (" + s.sdl->driver() + ") at " + std::to_string(s.sdl->sampleRate()) +
                      " Hz");
            return;
        }
        if (settings.output == AudioOutput::Device) {
            Log::Warning("audio: no sound card (" + error + "); sounds stay silent");
            return;
        }
        if (!s.saidOffline) {
            s.saidOffline = true;
            Log::Warning("audio: no sound card (" + error + "); sounds are mixed by the offline device");
        }
    }
    s.mixer = std::make_unique<Mixer>(settings.sampleRate, settings.channels, block);
    // Auto falls back to real time so that sounds still run out and get reported without a call to
    // Render. An explicit Offline passes 0, which keeps all captured samples.
    const bool realTime = settings.output == AudioOutput::Auto;
    s.offline = std::make_unique<OfflineAudioDevice>(*s.mixer, realTime, realTime ? kRealTimeKeptFrames : 0);
    s.name = "offline";
}

void AudioSystem::Shutdown() {
    State& s = S();
    s.sdl.reset();  // the device threads stop before the mixer goes
    s.offline.reset();
    s.mixer.reset();
    // The records own the clips, so they are cleared after the mixer that reads the samples is
    // gone.
    s.playbacks.clear();
    s.playing.clear();
    s.pending.clear();
    s.name = "none";
    s.started = false;
}

bool AudioSystem::IsStarted() { return S().started; }
int AudioSystem::sampleRate() { return S().mixer ? S().mixer->sampleRate() : 0; }
int AudioSystem::channels() { return S().mixer ? S().mixer->channels() : 0; }
std::string AudioSystem::outputName() { return S().name; }
OfflineAudioDevice* AudioSystem::offlineDevice() { return S().offline.get(); }

void AudioSystem::Update() {
    TakeEnded();
    FlushPending();
}

std::size_t AudioSystem::PlaybackCount() {
    Update();
    return S().playbacks.size();
}

void AudioSystem::SetStartSettings(const AudioSettings& settings) { S().startSettings = settings; }

void AudioSystem::EnsureStarted() {
    if (!S().started) Start(S().startSettings);
}

std::uint32_t AudioSystem::NewSourceId() { return S().nextSource++; }

std::uint64_t AudioSystem::Play(std::uint32_t source, std::shared_ptr<const AudioClip> clip, float volume, float scale,
                                bool loop) {
    EnsureStarted();
    State& s = S();
    if (!s.mixer || !clip) return 0;
    Update();
    const std::uint64_t play = s.nextPlay++;
    MixCommand c;
    c.kind = MixCommand::Kind::Play;
    c.source = source;
    c.play = play;
    c.clip = clip.get();
    c.volume = volume;
    c.scale = scale;
    c.loop = loop;
    // The raw pointer in the command was taken before this move. The record is in place before the
    // command is posted, so the clip stays alive for as long as the device thread may read it.
    s.playbacks[play] = Playback{source, std::move(clip), false};
    ++s.playing[source];
    Post(c);
    return play;
}

void AudioSystem::StopSource(std::uint32_t source) {
    State& s = S();
    if (!s.mixer) return;
    // The records stay in the map, marked, until the mixer reports them; erasing them here could
    // free samples in the middle of a block.
    for (auto& [play, p] : s.playbacks)
        if (p.source == source) MarkStopping(play, p);
    MixCommand c;
    c.kind = MixCommand::Kind::StopSource;
    c.source = source;
    Post(c);
}

void AudioSystem::StopPlay(std::uint64_t play) {
    State& s = S();
    auto it = s.playbacks.find(play);
    if (it == s.playbacks.end()) return;
    MarkStopping(play, it->second);
    MixCommand c;
    c.kind = MixCommand::Kind::StopPlay;
    c.play = play;
    Post(c);
}

void AudioSystem::SetVolume(std::uint32_t source, float volume) {
    // Nothing is lost by returning here, since Play sends the volume with its own command.
    if (!S().playing.count(source)) return;
    MixCommand c;
    c.kind = MixCommand::Kind::SetVolume;
    c.source = source;
    c.volume = volume;
    Post(c);
}

void AudioSystem::SetLoop(std::uint64_t play, bool loop) {
    if (!IsPlayPlaying(play)) return;
    MixCommand c;
    c.kind = MixCommand::Kind::SetLoop;
    c.play = play;
    c.loop = loop;
    Post(c);
}

bool AudioSystem::IsSourcePlaying(std::uint32_t source) {
    // Takes end reports first, so a clip that has run out since the last frame no longer counts as
    // playing.
    Update();
    return S().playing.count(source) > 0;
}

bool AudioSystem::IsPlayPlaying(std::uint64_t play) {
    Update();
    auto it = S().playbacks.find(play);
    return it != S().playbacks.end() && !it->second.stopping;
}

}  // namespace engine::audio
