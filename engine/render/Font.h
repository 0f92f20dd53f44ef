#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Export.h"

namespace engine {

// A TrueType font (a .ttf, or one face of a .ttc collection) with its glyphs rasterised on
// demand and cached per size. Sizes are pixels per em; metrics come back in the same pixels.
class TOMEVA_API Font {
public:
    // One rasterised glyph: an 8-bit coverage bitmap placed relative to the pen on the baseline
    // (x to the right, y down, so a glyph above the baseline has a negative top).
    struct Glyph {
        int width = 0, height = 0;
        int left = 0, top = 0;
        std::vector<std::uint8_t> coverage;  // width * height, rows from the top
    };

    // Loads a font file; null (with an error line) when it cannot be read or is not a font.
    static std::shared_ptr<Font> Load(const std::string& path, int faceIndex = 0);
    // The UI font: the file named by the setting "render.font" when it is set, else the first
    // CJK font found in the font folders fontconfig lists. Loaded once; null when none is found.
    static std::shared_ptr<Font> Default();
    // Where Default looks: the setting, else the font folders searched for the CJK faces this
    // player ships with (WenQuanYi Micro Hei first). Empty when none is found.
    static std::string FindDefaultPath();
    // The folders fontconfig searches: those named in /etc/fonts/fonts.conf and the usual ones.
    static std::vector<std::string> FontFolders();

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& path() const { return path_; }
    bool HasGlyph(char32_t c) const;
    // Metrics at `size` pixels per em: ascent above the baseline (positive), descent below it
    // (positive), and the gap between lines.
    float Ascent(float size) const;
    float Descent(float size) const;
    float LineGap(float size) const;
    float LineHeight(float size) const { return Ascent(size) + Descent(size) + LineGap(size); }
    // The pen advance of a character at `size`.
    float Advance(char32_t c, float size) const;
    // The glyph of `c` at `size` (cached; valid until the next call that rasterises). Empty for
    // a size that is not a number or above 1024.
    const Glyph& Rasterize(char32_t c, float size);

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl, std::string path);
    std::unique_ptr<Impl> impl_;
    std::string path_;
};

}  // namespace engine
