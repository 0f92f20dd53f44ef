#pragma once
#include <functional>
#include <string_view>

#include "engine/Export.h"

namespace engine {

// Text sizes for layout until a font renderer measures glyphs. The estimate, per character
// (a surrogate pair is one character):
//   - a space: 0.25 of the font size; other ASCII: 0.5; anything else (CJK, emoji): 1.0;
//   - a line is 1.2 times the font size high; "\n" starts a new line;
//   - with rich text on, tags such as <b>, <color=#fff>, </size> take no room; a "<" that does
//     not open a well-formed tag is drawn like any other character.
// A renderer with a real font installs its own measure (SetMeasurer), and layout then uses
// the font's advances and line heights.
class TOMEVA_API FontMetrics {
public:
    static constexpr float kSpaceAdvance = 0.25f;
    static constexpr float kAsciiAdvance = 0.5f;
    static constexpr float kWideAdvance = 1.0f;
    static constexpr float kLineHeight = 1.2f;

    struct Size {
        float width = 0;   // the widest line
        float height = 0;  // lines times line height (0 for an empty text)
    };
    // The installed measure, else the estimate.
    static Size Measure(std::string_view utf8, int fontSize, bool richText);
    static Size Estimate(std::string_view utf8, int fontSize, bool richText);
    using Measurer = std::function<Size(std::string_view utf8, int fontSize, bool richText)>;
    // Replaces the measure; an empty one brings back the estimate. Main thread.
    static void SetMeasurer(Measurer measurer);
};

}  // namespace engine
