#pragma once
#include <string_view>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Math.h"
#include "engine/ui/Text.h"

namespace engine {

class Font;

// A text laid out in a box with one font: the rich-text tags read, lines wrapped to the box
// width, the block aligned in the box. Positions are pixels from the box's top-left, y down.
//
// Rich text (when on): <color=#rrggbb>, <color=#rrggbbaa> and the colour names black, blue,
// green, grey, red, white, yellow, cyan, magenta, orange; <size=N> in pixels or <size=N%> of the
// outer size; <b>, <i>, <u>; each closed by its </...> tag. Other well-formed tags (font,
// material, sprite) take no room and draw nothing; a "<" that opens no tag is text.
// Lines break at "\n", and where a line would pass the box width: after a space, or before or
// after a CJK character, or inside a word that is wider than the box.
class TOMEVA_API TextLayout {
public:
    struct Options {
        float size = 14;               // pixels per em of the outer text
        bool richText = true;
        Color color = Color::White();  // of the outer text
        float boxWidth = 0;            // 0: no box (no wrapping; aligned at x 0)
        float boxHeight = 0;
        bool wrap = true;
        bool truncate = false;         // lines that do not fit whole in the box height are left out
        TextAnchor alignment = TextAnchor::UpperLeft;
    };
    struct Glyph {
        char32_t c = 0;
        float x = 0, baseline = 0;  // the pen on the baseline
        float size = 0;
        Color color;
        bool bold = false, italic = false;
    };
    struct Underline {
        float x0 = 0, x1 = 0, y = 0, thickness = 1;
        Color color;
    };

    std::vector<Glyph> glyphs;  // whitespace is left out
    std::vector<Underline> underlines;
    float width = 0;   // the widest line
    float height = 0;  // the lines' heights together
    int lineCount = 0;
    int missingGlyphs = 0;  // characters the font has no glyph for (drawn as its missing-glyph box)

    static TextLayout Build(Font& font, std::string_view utf8, const Options& options);
    // Extra pen advance and stroke offset of synthetic bold at `size`.
    static float BoldOffset(float size);
    // Slant of synthetic italic: pixels to the right per pixel above the baseline.
    static constexpr float kItalicShear = 0.2f;
};

}  // namespace engine
