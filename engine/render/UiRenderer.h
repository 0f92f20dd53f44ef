#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Image.h"
#include "engine/core/LogViewer.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

class Canvas;
class Font;
class Node;

// Draws the UI of the active and the kept scene into a pixel buffer the size of the screen.
// Order: by sorting layer, then sorting order, then hierarchy order (roots in scene order, the
// active scene first; a node before its children; children in order). A node's sorting is that
// of the nearest Renderer at or above it (UI nodes without one sort as "Default", 0); sprite
// renderers draw their sprite at their node, one sprite pixel per world unit.
// Drawn: images (sprite or plain colour, tint, simple or filled horizontally and vertically by
// the fill amount; radial fills draw whole), both text components (rich text, wrapping,
// alignment, synthetic bold and italic, underline), group opacity. A node counts as a UI node
// when it has a rect placement; rotation is ignored (its bounding box is drawn). An active
// in-game log viewer shows its latest lines over the top of the screen.
class TOMEVA_API UiRenderer {
public:
    struct Options {
        Color background{0, 0, 0, 1};           // what the frame is cleared to
        std::shared_ptr<Font> font;             // null: Font::Default()
        std::vector<std::string> sortingLayers{"Default"};  // back to front; unknown names sort as "Default"
        bool measureText = true;                // make this font the text measure of the UI layout
        bool drawLogViewer = true;              // show active log viewers' lines
    };
    static constexpr std::size_t kLogViewerLines = 12;
    struct Stats {
        int images = 0;
        int texts = 0;
        int glyphs = 0;
        int missingGlyphs = 0;  // characters drawn as the font's missing-glyph box
        int logLines = 0;       // entries of log viewers shown
        float redrawn = 0;      // share of the frame's pixels drawn again (0 to 1)
    };

    UiRenderer();
    explicit UiRenderer(Options options);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // Draws one frame into `frame`, which is resized to the screen first when it differs. Only
    // what changed since the last frame drawn into the same texture is drawn again (the area of
    // every item whose look or place changed, cleared and drawn over in order); a frame where
    // nothing changed is left as it is. True when the frame's pixels changed.
    bool Render(Texture2D& frame);
    // The next Render draws the whole frame.
    void Invalidate();
    // What the last Render drew.
    const Stats& lastFrame() const { return stats_; }
    const std::shared_ptr<Font>& font() const { return font_; }

    // Writes a frame as a PNG file, atomically. False (and the reason in `error`) on failure.
    static bool SavePng(const Texture2D& frame, const std::string& path, std::string* error = nullptr);

private:
    struct Item;
    struct Drawn;
    struct LogBand;
    void Collect(Node& node, float alpha, int layer, int order, std::vector<Item>& out);
    int LayerIndex(const std::string& name) const;
    LogBand LayOutLogLines(const std::vector<LogViewer::Line>& lines, float width);
    void DrawLogLines(Canvas& canvas, const LogBand& band);

    Options options_;
    std::shared_ptr<Font> font_;
    bool measuring_ = false;
    Stats stats_;
    std::vector<Ref<LogViewer>> logViewers_;  // found while collecting a frame
    // What the last frame drew, item by item, to find what changed.
    std::vector<Drawn> lastDrawn_;
    const Texture2D* lastFrame_ = nullptr;  // the texture it was drawn into
    std::uint64_t lastFrameRevision_ = 0;   // and that texture's revision right after
};

}  // namespace engine
