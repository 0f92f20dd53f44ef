#pragma once
#include <string>

#include "engine/Export.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutElement.h"

namespace engine {

// Where a text sits in its rectangle.
enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
// What becomes of lines below the rectangle: drawn past it, or left out.
enum class VerticalWrapMode { Overflow, Truncate };

// What both text components share: the text (UTF-8), the rich-text switch, font size, font
// name and alignment. Their preferred size comes from FontMetrics.
class TOMEVA_API TextBase : public Graphic, public ILayoutElement {
public:
    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    bool richText() const { return richText_; }
    void SetRichText(bool on) { richText_ = on; }
    int fontSize() const { return fontSize_; }
    void SetFontSize(int size) { fontSize_ = size < 0 ? 0 : size; }
    TextAnchor alignment() const { return alignment_; }
    void SetAlignment(TextAnchor a) { alignment_ = a; }
    // Overflow by default: every line is drawn, also below the rectangle.
    VerticalWrapMode verticalOverflow() const { return verticalOverflow_; }
    void SetVerticalOverflow(VerticalWrapMode m) { verticalOverflow_ = m; }
    const std::string& font() const { return font_; }
    void SetFont(std::string font) { font_ = std::move(font); }

    float preferredWidth() const override;
    float preferredHeight() const override;

private:
    std::string text_;
    bool richText_ = true;
    int fontSize_ = 14;
    TextAnchor alignment_ = TextAnchor::UpperLeft;
    VerticalWrapMode verticalOverflow_ = VerticalWrapMode::Overflow;
    std::string font_;
};

// The engine's built-in text component.
class TOMEVA_API Text : public TextBase {};

// The rendered text component (signed-distance-field text with its own markup renderer).
class TOMEVA_API RenderedText : public TextBase {
public:
    RenderedText() { SetFontSize(36); }
};

}  // namespace engine
