/*
 * Numbers assets from an atomic counter, so those made on different threads get different ids, and
 * tells audio formats by their leading bytes.
 */
#include "engine/content/Assets.h"

#include <atomic>

#include <nlohmann/json.hpp>

namespace engine::content {

namespace {
std::atomic<std::uint64_t> g_nextInstanceId{1};
}

Asset::Asset() : instanceId_(g_nextInstanceId.fetch_add(1)) {}
Asset::~Asset() = default;

AudioClipAsset::Format AudioClipAsset::FormatOf(std::string_view b) {
    // Bytes 4 to 7 hold a length, so they are not compared.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE") return Format::Wav;
    if (b.size() >= 4 && b.substr(0, 4) == "OggS") return Format::OggVorbis;
    return Format::Unknown;
}

SceneAsset::SceneAsset() : doc_(std::make_unique<nlohmann::json>()) {}
SceneAsset::~SceneAsset() = default;

}  // namespace engine::content
