#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Export.h"

namespace engine {

// A 2D texture held as 32-bit RGBA pixels, rows from the top.
class TOMEVA_API Texture2D {
public:
    Texture2D(int width = 1, int height = 1);

    int width() const { return width_; }
    int height() const { return height_; }
    // width * height * 4 bytes, R, G, B, A per pixel.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Writable pixels; taking them counts as a change (see revision).
    std::vector<std::uint8_t>& pixels() {
        ++revision_;
        return pixels_;
    }
    // Goes up whenever the pixels may have changed, so a drawing of them can tell it is stale.
    std::uint64_t revision() const { return revision_; }

    std::string name;
    // Cleared once the pixels are handed to the renderer and need no reading back.
    bool isReadable = true;

    // Decodes a PNG or JPEG file image into this texture, which takes the image's size.
    // False (and the texture unchanged) when the bytes are not a decodable image.
    bool LoadImage(std::span<const std::uint8_t> fileBytes);
    // Marks the pixels as uploaded; `makeNoLongerReadable` clears isReadable.
    void Apply(bool makeNoLongerReadable = false);

    // The pixels as a PNG file image (RGBA), or as a JPEG (RGB, quality 1 to 100).
    std::vector<std::uint8_t> EncodeToPNG() const;
    std::vector<std::uint8_t> EncodeToJPG(int quality = 75) const;

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t revision_ = 0;
};

// A new texture decoded from a PNG or JPEG file image, or null when the bytes do not decode.
TOMEVA_API std::shared_ptr<Texture2D> LoadImage(std::span<const std::uint8_t> fileBytes);

}  // namespace engine
