// Clip decoding of arbitrary bytes (WAV chunk walking and sample conversion, Ogg Vorbis through
// stb): never a crash or an out-of-bounds read, and a decoded clip is consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/audio/AudioClip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    auto clip = engine::audio::AudioClip::Decode({data, size}, "fuzz", &error);
    if (clip) {
        if (clip->channels() < 1 || clip->channels() > 2) std::abort();
        if (clip->samples().size() != clip->frames() * static_cast<std::size_t>(clip->channels())) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
