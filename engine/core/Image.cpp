/*
 * Checks, decodes and encodes textures through stb, holding them in memory as 4 bytes per pixel.
 * Loading runs the cheap tests on the file bytes first and replaces size and pixels only after a
 * full decode, so an image that is refused leaves the texture as it was. A successful load and
 * Apply both raise the revision, which tells a drawing of the pixels that it is stale.
 */
#include "engine/core/Image.h"

#include <climits>
#include <cstring>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace engine {

namespace {
// Images larger than this are refused before decoding (a hostile header must not make us
// allocate gigabytes).
constexpr long long kMaxPixels = 16384LL * 16384LL;

// Only the two formats a texture file may have; stb would also take BMP, GIF, PSD and others.
bool IsPngOrJpeg(std::span<const std::uint8_t> b) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 8 && std::memcmp(b.data(), png, 8) == 0) return true;
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}
}  // namespace

// Sizes below 1 become 1, so there is at least one pixel. The pixels start as zeros, transparent
// black.
Texture2D::Texture2D(int width, int height)
    : width_(width > 0 ? width : 1),
      height_(height > 0 ? height : 1),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0) {}

bool Texture2D::LoadImage(std::span<const std::uint8_t> fileBytes) {
    if (!IsPngOrJpeg(fileBytes) || fileBytes.size() > static_cast<size_t>(INT_MAX)) return false;
    int length = static_cast<int>(fileBytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(fileBytes.data(), length, &w, &h, &channels)) return false;
    // Widened before multiplying, since w * h could overflow an int. At the limit, 16384 x 16384,
    // the RGBA pixels take 1 GiB.
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPixels) return false;
    // The last argument forces 4 channels; `channels` still reports the file's own count.
    stbi_uc* decoded = stbi_load_from_memory(fileBytes.data(), length, &w, &h, &channels, 4);
    if (!decoded) return false;
    width_ = w;
    height_ = h;
    pixels_.assign(decoded, decoded + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    ++revision_;
    stbi_image_free(decoded);
    return true;
}

void Texture2D::Apply(bool makeNoLongerReadable) {
    ++revision_;
    if (makeNoLongerReadable) isReadable = false;
}

namespace {
// stb may call this several times for one image, so each chunk goes at the end.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}
}  // namespace

std::vector<std::uint8_t> Texture2D::EncodeToPNG() const {
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(AppendBytes, &out, width_, height_, 4, pixels_.data(), width_ * 4);
    return out;
}

std::vector<std::uint8_t> Texture2D::EncodeToJPG(int quality) const {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(width_) * height_ * 3);
    // Alpha is dropped, not blended: (255, 0, 0, 0) is written as solid red.
    for (size_t i = 0; i < pixels_.size(); i += 4) rgb.insert(rgb.end(), pixels_.begin() + i, pixels_.begin() + i + 3);
    std::vector<std::uint8_t> out;
    stbi_write_jpg_to_func(AppendBytes, &out, width_, height_, 3, rgb.data(), quality < 1 ? 1 : quality > 100 ? 100 : quality);
    return out;
}

std::shared_ptr<Texture2D> LoadImage(std::span<const std::uint8_t> fileBytes) {
    auto texture = std::make_shared<Texture2D>(1, 1);
    if (!texture->LoadImage(fileBytes)) return nullptr;
    return texture;
}

}  // namespace engine
