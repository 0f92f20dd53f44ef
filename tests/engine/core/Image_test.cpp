/*
 * Checks that textures survive encoding and decoding, and that bytes which are no complete PNG or
 * JPEG are turned down. Pixels are built in memory, encoded, then read back through the free
 * LoadImage, so no image files are needed. The refusal test also uses the member LoadImage, which
 * must leave its texture as it was on failure.
 */
#include "engine/core/Image.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// rgba needs w * h * 4 bytes, row after row; a 3x2 texture takes 24.
engine::Texture2D Filled(int w, int h, const Bytes& rgba) {
    engine::Texture2D t(w, h);
    t.pixels() = rgba;
    return t;
}

// A valid 1x1 24-bit BMP, a format the decoder could read but textures do not take.
Bytes Bmp() {
    // Size 58 is the 54 header bytes plus one row: three colour bytes padded to four.
    Bytes b = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
    b.resize(54, 0);
    b.insert(b.end(), {0, 0, 255, 0});
    return b;
}

TEST(Image, PngRoundTripsEveryPixel) {
    const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto texture = engine::LoadImage(Filled(3, 2, rgba).EncodeToPNG());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 3);
    EXPECT_EQ(texture->height(), 2);
    EXPECT_EQ(texture->pixels(), rgba);
    EXPECT_TRUE(texture->isReadable);
}

TEST(Image, JpegDecodesOpaque) {
    Bytes grey;
    for (int i = 0; i < 16 * 8; ++i) grey.insert(grey.end(), {128, 128, 128, 40});
    auto texture = engine::LoadImage(Filled(16, 8, grey).EncodeToJPG(90));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 16);
    EXPECT_EQ(texture->height(), 8);
    for (size_t i = 0; i < texture->pixels().size(); i += 4) {
        EXPECT_NEAR(texture->pixels()[i], 128, 3);  // lossy
        EXPECT_EQ(texture->pixels()[i + 3], 255);   // JPEG has no alpha
    }
}

TEST(Image, RefusesWhatIsNotAWholePngOrJpeg) {
    Bytes png = Filled(2, 2, Bytes(16, 7)).EncodeToPNG();
    Bytes truncated(png.begin(), png.begin() + png.size() / 2);
    const Bytes cases[] = {{}, {0x89, 'P', 'N', 'G'}, truncated, Bmp(), Bytes(100, 0xFF), {0xFF, 0xD8, 0xFF, 0x00}};
    for (const Bytes& bytes : cases) {
        // A fresh 1x1 texture per case, so a change made by one input cannot hide in the next.
        engine::Texture2D texture(1, 1);
        EXPECT_FALSE(texture.LoadImage(bytes)) << bytes.size();
        EXPECT_EQ(texture.width(), 1);  // unchanged
        EXPECT_EQ(texture.pixels().size(), 4u);
        EXPECT_FALSE(engine::LoadImage(bytes));
    }
}

TEST(Image, ApplyCanMakeTheTextureUnreadable) {
    engine::Texture2D texture(2, 2);
    texture.Apply(false);
    EXPECT_TRUE(texture.isReadable);
    texture.Apply(true);
    EXPECT_FALSE(texture.isReadable);
}

}  // namespace
