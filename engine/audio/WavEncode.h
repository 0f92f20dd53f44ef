#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "engine/Export.h"

namespace engine::audio {

// The bytes of a 16-bit PCM WAV file holding `samples` (interleaved when `channels` > 1), as
// AudioClip decodes them. For tools and tests that make sounds; throws std::invalid_argument for
// 0 channels, a rate of 0 or a sample count that is not whole frames.
TOMEVA_API std::string EncodePcm16Wav(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples);

}  // namespace engine::audio
