/*
 * Plays a mixer's sound through SDL2, found with dlopen at run time, so a missing library becomes
 * an error message and not a failed program start. Open loads the library, starts SDL's audio
 * subsystem and opens the default device, which stays silent until Start names a mixer and
 * unpauses it. From then on SDL's thread calls Fill, which renders blocks as they are needed.
 * block_ and blockUsed_ carry the unplayed rest of a block from one call to the next.
 */
#include "engine/audio/SdlAudioOutput.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include <SDL2/SDL.h>

#include "engine/audio/Mixer.h"

namespace engine::audio {

namespace {

// The few SDL2 calls used here, looked up in the shared library at run time.
struct Sdl {
    int (*InitSubSystem)(Uint32) = nullptr;
    void (*QuitSubSystem)(Uint32) = nullptr;
    const char* (*GetError)() = nullptr;
    const char* (*GetCurrentAudioDriver)() = nullptr;
    SDL_AudioDeviceID (*OpenAudioDevice)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int) = nullptr;
    void (*PauseAudioDevice)(SDL_AudioDeviceID, int) = nullptr;
    void (*CloseAudioDevice)(SDL_AudioDeviceID) = nullptr;
    std::string loadError;
};

// F is deduced from the field passed in, so the cast matches the type declared in Sdl.
template <class F>
bool Find(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// Loaded once and kept for the whole process (SDL's threads may outlive a device close).
const Sdl& LoadSdl() {
    static const Sdl sdl = [] {
        Sdl s;
        void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) {
            const char* e = dlerror();
            s.loadError = std::string("SDL2 is not installed (") + (e ? e : "no libSDL2-2.0.so.0") + ")";
            return s;
        }
        bool ok = Find(lib, "SDL_InitSubSystem", s.InitSubSystem) && Find(lib, "SDL_QuitSubSystem", s.QuitSubSystem) &&
                  Find(lib, "SDL_GetError", s.GetError) &&
                  Find(lib, "SDL_GetCurrentAudioDriver", s.GetCurrentAudioDriver) &&
                  Find(lib, "SDL_OpenAudioDevice", s.OpenAudioDevice) &&
                  Find(lib, "SDL_PauseAudioDevice", s.PauseAudioDevice) &&
                  Find(lib, "SDL_CloseAudioDevice", s.CloseAudioDevice);
        if (!ok) {
            // Drops the pointers already found, so a null InitSubSystem alone tells Open that
            // loading failed.
            s = Sdl{};
            s.loadError = "the installed SDL2 lacks its audio calls";
        }
        return s;
    }();
    return sdl;
}

}  // namespace

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::Open(int wantedRate, int blockFrames, std::string* error) {
    const Sdl& sdl = LoadSdl();
    if (!sdl.InitSubSystem) {
        *error = sdl.loadError;
        return nullptr;
    }
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = std::string("SDL audio does not start: ") + sdl.GetError();
        return nullptr;
    }
    std::unique_ptr<SdlAudioOutput> out(new SdlAudioOutput());
    SDL_AudioSpec want{};
    want.freq = wantedRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // Four blocks per device request, kept within 256 to 4096 frames: 256-frame blocks ask for
    // 1024, 2048-frame ones are cut from 8192 to 4096.
    want.samples = static_cast<Uint16>(std::clamp(blockFrames * 4, 256, 4096));
    want.callback = &SdlAudioOutput::Fill;
    // A raw pointer is enough: moving the unique_ptr to the caller leaves the object at the same
    // address.
    want.userdata = out.get();
    SDL_AudioSpec got{};
    // SDL converts format and channels for the hardware; the rate is the device's own and the
    // mixer resamples to it.
    out->device_ = sdl.OpenAudioDevice(nullptr, 0, &want, &got,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (out->device_ == 0) {
        *error = std::string("no audio device opens: ") + sdl.GetError();
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    out->rate_ = got.freq;
    const char* driver = sdl.GetCurrentAudioDriver();
    out->driver_ = driver ? driver : "";
    return out;
}

SdlAudioOutput::~SdlAudioOutput() {
    const Sdl& sdl = LoadSdl();
    sdl.CloseAudioDevice(device_);  // waits for a running callback
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioOutput::Start(Mixer& mixer) {
    mixer_ = &mixer;
    block_.assign(static_cast<std::size_t>(mixer.blockFrames()) * static_cast<std::size_t>(mixer.channels()), 0.0f);
    // Marks the zeroed block as used up, so the first Fill renders a real one and does not play
    // it.
    blockUsed_ = block_.size();
    // Comes last: the callback may run as soon as the device is unpaused, and it reads the fields
    // set above.
    LoadSdl().PauseAudioDevice(device_, 0);
}

// SDL's audio thread: hands out the mixer's fixed blocks in whatever amounts the device asks for.
void SdlAudioOutput::Fill(void* self, std::uint8_t* stream, int len) {
    auto* out = static_cast<SdlAudioOutput*>(self);
    if (!out->mixer_) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    std::size_t want = static_cast<std::size_t>(len) / sizeof(float);
    std::uint8_t* dst = stream;
    while (want > 0) {
        // With 512-sample blocks, a request for 700 copies 512, renders again and copies 188; the
        // next call begins with the 324 left over.
        if (out->blockUsed_ == out->block_.size()) {
            out->mixer_->RenderBlock(out->block_.data());
            out->blockUsed_ = 0;
        }
        std::size_t n = std::min(want, out->block_.size() - out->blockUsed_);
        std::memcpy(dst, out->block_.data() + out->blockUsed_, n * sizeof(float));
        out->blockUsed_ += n;
        dst += n * sizeof(float);
        want -= n;
    }
}

}  // namespace engine::audio
