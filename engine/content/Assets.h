#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/Export.h"
#include "engine/content/Catalog.h"
#include "engine/core/Image.h"

namespace engine::content {

// A loaded content item. Each load makes a new one; its instance id identifies it for the
// whole process (an address could be reused by a later item).
class TOMEVA_API Asset {
public:
    Asset();
    virtual ~Asset();
    Asset(const Asset&) = delete;
    Asset& operator=(const Asset&) = delete;

    const std::string& key() const { return key_; }
    std::uint64_t instanceId() const { return instanceId_; }
    virtual ItemType itemType() const = 0;

private:
    friend class ContentSystem;
    std::string key_;
    std::uint64_t instanceId_;
};

// The raw bytes of any item (a hot-update module, a metadata image, a data file).
class TOMEVA_API BytesAsset : public Asset {
public:
    std::span<const std::uint8_t> bytes() const {
        const std::string_view t = text();
        return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
    }
    // The bytes as text (they are not checked to be UTF-8).
    std::string_view text() const { return data_ ? std::string_view(*data_) : std::string_view(); }
    ItemType itemType() const override { return ItemType::Bytes; }

private:
    friend class ContentSystem;
    // Never changed once loaded, so the items of one bundle (two keys for the same file) share
    // one copy of its bytes.
    std::shared_ptr<const std::string> data_;
};

// A text item: its bytes, read as UTF-8 text.
class TOMEVA_API TextAsset : public BytesAsset {
public:
    ItemType itemType() const override { return ItemType::Text; }
};

// An audio clip's encoded bytes (WAV or Ogg Vorbis), decoded by the audio code.
class TOMEVA_API AudioClipAsset : public BytesAsset {
public:
    enum class Format { Unknown, Wav, OggVorbis };
    Format format() const { return FormatOf(text()); }  // from the bytes' signature
    // The format of encoded audio bytes, from their signature.
    static Format FormatOf(std::string_view bytes);
    ItemType itemType() const override { return ItemType::Audio; }
};

// A decoded PNG or JPEG image.
class TOMEVA_API TextureAsset : public Asset {
public:
    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    ItemType itemType() const override { return ItemType::Texture; }

private:
    friend class ContentSystem;
    std::shared_ptr<Texture2D> texture_;
};

// A scene file: a node tree with components by registered type name (see SceneFile.h).
class TOMEVA_API SceneAsset : public Asset {
public:
    SceneAsset();
    ~SceneAsset() override;
    const nlohmann::json& document() const { return *doc_; }
    ItemType itemType() const override { return ItemType::Scene; }

private:
    friend class ContentSystem;
    std::unique_ptr<nlohmann::json> doc_;
};

}  // namespace engine::content
