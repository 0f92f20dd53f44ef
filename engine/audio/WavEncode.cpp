/*
 * Builds a WAV file in memory: a 44-byte header, then the samples, each number written low byte
 * first whatever the machine's byte order.
 */
#include "engine/audio/WavEncode.h"

#include <stdexcept>

namespace engine::audio {

namespace {

void Put16(std::string& s, std::uint16_t v) { s.append({char(v & 0xff), char(v >> 8)}); }
void Put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace

std::string EncodePcm16Wav(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples) {
    if (channels == 0 || rate == 0 || samples.size() % channels != 0)
        throw std::invalid_argument("EncodePcm16Wav: needs a rate, at least one channel and whole frames");
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string wav = "RIFF";
    wav.reserve(44 + dataBytes);
    // Counts everything after this field: the 44-byte header less its first 8 bytes, plus the
    // samples.
    Put32(wav, 36 + dataBytes);
    wav += "WAVEfmt ";
    Put32(wav, 16);
    Put16(wav, 1);  // PCM
    Put16(wav, channels);
    Put32(wav, rate);
    Put32(wav, rate * channels * 2);
    Put16(wav, static_cast<std::uint16_t>(channels * 2));
    Put16(wav, 16);
    wav += "data";
    Put32(wav, dataBytes);
    // The cast keeps the bit pattern, so -2 becomes 0xFFFE and is stored as FE FF.
    for (std::int16_t s : samples) Put16(wav, static_cast<std::uint16_t>(s));
    return wav;
}

}  // namespace engine::audio
