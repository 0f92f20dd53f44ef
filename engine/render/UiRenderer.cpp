/*
 * Draws the active UI and sprites of the loaded scenes into a texture, repainting only the
 * rectangle that changed since the last call. Render has Collect flatten the node trees into
 * items, sorts them, and hashes the inputs of each into a key. Items whose key differs from last
 * time add their old and new areas to one dirty rectangle, which is then cleared and repainted by
 * everything that overlaps it. The log band goes through the same comparison as one extra entry at
 * the end. The constructor can also install the text measurer that other code uses through
 * FontMetrics.
 */
#include "engine/render/UiRenderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>

#include "engine/core/AtomicFile.h"
#include "engine/core/LogViewer.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/render/Canvas.h"
#include "engine/render/Font.h"
#include "engine/render/TextLayout.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiScaler.h"

namespace engine {

namespace {
// Renderers that measure text for the layout; the last one to go brings back the estimate.
int gMeasuringRenderers = 0;
}  // namespace

// `sequence` is the place in the tree walk and settles ties; `alpha` is already the product of the
// groups above the component.
struct UiRenderer::Item {
    int layer = 0, order = 0;
    std::size_t sequence = 0;
    Component* what = nullptr;
    float alpha = 1;
};

// One drawn item as the next frame compares it: a key folded from every input its pixels depend
// on, and the area of the frame it covered (pixels from the top-left, y down; empty: none).
struct UiRenderer::Drawn {
    // If an input that affects pixels is left out of the key, a change to it alone will not be
    // repainted.
    std::uint64_t key = 0;
    Rect bounds;
    bool image = false, text = false;
    // For the log band's entry, `glyphs` holds the number of log entries instead.
    int glyphs = 0, missingGlyphs = 0;
};

// The in-game log viewers' entries laid out for the band over the top of the screen.
struct UiRenderer::LogBand {
    struct Entry {
        TextLayout layout;
        float y = 0;
    };
    std::vector<Entry> entries;
    Rect bounds;
    std::uint64_t key = 0;
};


namespace {

// The box of a UI node's rectangle on the screen: pixels from the top-left, y down.
Rect ScreenBox(const RectPlacement& rect, int screenHeight) {
    Vector3 c[4];
    // The result is the upright box around the corners, so a rotated node gets its bounding box.
    // On a screen 1080 high, corners at y 100 and 300 give a top of 780 and a height of 200.
    rect.GetWorldCorners(c);
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const Vector3& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, screenHeight - y1, x1 - x0, y1 - y0};
}

Color WithAlpha(Color c, float alpha) { return {c.r, c.g, c.b, c.a * alpha}; }

// A sprite's region in its texture's pixels from the top-left (sprite rects count from the
// bottom, like the screen).
Rect SourceRect(const Sprite& sprite) {
    Rect r = sprite.rect();
    // In a texture 256 high, a sprite at y 0 with height 64 starts at row 256 - 64 = 192 from the
    // top.
    return {r.x, static_cast<float>(sprite.texture()->height()) - r.yMax(), r.width, r.height};
}

Rect FitAspect(Rect box, float w, float h) {
    // Sizes of zero would divide by zero or give an empty scale, so the box is returned as it is.
    if (w <= 0 || h <= 0 || box.width <= 0 || box.height <= 0) return box;
    // The smaller ratio makes the picture fit both ways. A 50 by 50 sprite in a 200 by 100 box
    // gets k = 2, becomes 100 by 100 and is moved 50 to the right.
    float k = std::min(box.width / w, box.height / h);
    float nw = w * k, nh = h * k;
    return {box.x + (box.width - nw) * 0.5f, box.y + (box.height - nh) * 0.5f, nw, nh};
}

void DrawImage(Canvas& canvas, const Image& image, Rect box, float alpha) {
    Color tint = WithAlpha(image.drawnColor(), alpha);
    const Sprite* sprite = image.sprite().get();
    if (sprite && image.preserveAspect()) box = FitAspect(box, sprite->rect().width, sprite->rect().height);
    // Filling trims `visible` and leaves `box` whole, so the picture keeps its scale. A fill of
    // 0.25 from the bottom of a box 100 high shows its lowest 25 pixels.
    Rect visible = box;
    if (image.type() == Image::Type::Filled) {
        float f = image.fillAmount();
        if (f <= 0) return;
        bool fromEnd = image.fillOrigin() == 1;
        if (image.fillMethod() == Image::FillMethod::Horizontal) {
            visible.width = box.width * f;
            if (fromEnd) visible.x = box.xMax() - visible.width;
        } else if (image.fillMethod() == Image::FillMethod::Vertical) {
            visible.height = box.height * f;
            if (!fromEnd) visible.y = box.yMax() - visible.height;  // origin 0 is the bottom
        }
    }
    if (sprite && sprite->texture())
        canvas.DrawTexture(*sprite->texture(), SourceRect(*sprite), box, visible, tint);
    else
        canvas.FillRect(visible, tint);
}

void DrawSprite(Canvas& canvas, const SpriteRenderer& r, float alpha, int screenHeight) {
    const Sprite* sprite = r.sprite().get();
    if (!sprite || !sprite->texture()) return;
    Vector3 p = r.GetNode().position();
    // One sprite pixel is one screen pixel at scale 1. The sign of the scale is left out of the
    // size and handled as mirroring below.
    Vector3 s = r.GetNode().lossyScale();
    float w = sprite->rect().width * std::fabs(s.x), h = sprite->rect().height * std::fabs(s.y);
    // With the pivot at 0.5, a sprite 100 high at y 500 on a screen of 1080 has its top at 1080 -
    // 550 = 530. SpriteBox repeats this sum and must change with it.
    Rect box{p.x - sprite->pivot().x * w, screenHeight - (p.y + (1 - sprite->pivot().y) * h), w, h};
    Rect source = SourceRect(*sprite);
    // A flip and a negative scale cancel out. Mirroring starts at the far edge and runs back with
    // a negative size.
    if (r.flipX() != (s.x < 0)) source = {source.xMax(), source.y, -source.width, source.height};
    if (r.flipY() != (s.y < 0)) source = {source.x, source.yMax(), source.width, -source.height};
    canvas.DrawTexture(*sprite->texture(), source, box, box, WithAlpha(r.color(), alpha));
}

}  // namespace

UiRenderer::UiRenderer() : UiRenderer(Options{}) {}

UiRenderer::UiRenderer(Options options) : options_(std::move(options)) {
    font_ = options_.font ? options_.font : Font::Default();
    if (font_ && options_.measureText) {
        // The measurer holds its own reference, so the font stays alive even if this renderer goes
        // first.
        std::shared_ptr<Font> font = font_;
        FontMetrics::SetMeasurer([font](std::string_view s, int size, bool rich) {
            TextLayout::Options o;
            // No box is given, so the measured text is not wrapped and only its own newlines
            // count.
            o.size = static_cast<float>(size);
            o.richText = rich;
            TextLayout layout = TextLayout::Build(*font, s, o);
            return FontMetrics::Size{layout.width, layout.height};
        });
        // Remembered so that the destructor lowers the shared count only if this renderer raised
        // it.
        measuring_ = true;
        ++gMeasuringRenderers;
    }
}

UiRenderer::~UiRenderer() {
    if (measuring_ && --gMeasuringRenderers == 0) FontMetrics::SetMeasurer({});
}

int UiRenderer::LayerIndex(const std::string& name) const {
    auto find = [&](const std::string& n) {
        auto it = std::find(options_.sortingLayers.begin(), options_.sortingLayers.end(), n);
        return it == options_.sortingLayers.end() ? -1 : static_cast<int>(it - options_.sortingLayers.begin());
    };
    // An unlisted layer sorts like "Default", and as index 0 when that is not listed either.
    int i = find(name);
    if (i < 0) i = find("Default");
    return std::max(i, 0);
}

void UiRenderer::Collect(Node& node, float alpha, int layer, int order, std::vector<Item>& out) {
    // Returning here drops the whole subtree, not just this node.
    if (node.IsDestroyed() || !node.activeSelf()) return;
    for (CanvasGroup* g : node.GetComponents<CanvasGroup>())
        if (g->enabled()) alpha = g->ignoreParentGroups() ? g->alpha() : alpha * g->alpha();
    const std::vector<Component*> components = node.GetAllComponents();
    // Done before any item is added, so a node's sorting applies to its components whatever their
    // order. The values are passed on by copy: children inherit them, siblings do not see them.
    for (Component* c : components)
        if (auto* r = dynamic_cast<Renderer*>(c); r && r->enabled()) {
            layer = LayerIndex(r->sortingLayerName());
            order = r->sortingOrder();
        }
    for (Component* c : components)
        if (c->enabled() && (dynamic_cast<Graphic*>(c) || dynamic_cast<SpriteRenderer*>(c)))
            out.push_back({layer, order, out.size(), c, alpha});
        else if (auto* viewer = dynamic_cast<LogViewer*>(c); viewer && viewer->isActiveAndEnabled())
            logViewers_.emplace_back(viewer);
    // Children come after their parent in the sequence, so at equal layer and order they are drawn
    // over it.
    for (auto& child : node.children()) Collect(*child, alpha, layer, order, out);
}

namespace {

// FNV-1a over the inputs of a drawing.
struct KeyHash {
    std::uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    KeyHash& Add(const T& v) {
        // The raw bytes are hashed, so types that own memory are refused. A pointer counts by its
        // address, not by what it points to.
        static_assert(std::is_trivially_copyable_v<T>);
        Bytes(&v, sizeof v);
        return *this;
    }
    KeyHash& Add(Rect r) { return Add(r.x).Add(r.y).Add(r.width).Add(r.height); }
    KeyHash& Add(Color c) { return Add(c.r).Add(c.g).Add(c.b).Add(c.a); }
    KeyHash& Add(std::string_view text) {
        // The length goes in first so that adjoining texts cannot run together: "ab" then "c"
        // differs from "a" then "bc".
        Add(text.size());
        Bytes(text.data(), text.size());
        return *this;
    }
};

// Negated so that a NaN size counts as empty too.
bool IsEmpty(Rect r) { return !(r.width > 0 && r.height > 0); }

Rect Union(Rect a, Rect b) {
    // An empty rectangle must not take part, or a default one at the origin would stretch the
    // result to the top-left corner.
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.xMax(), b.xMax()) - x0, std::max(a.yMax(), b.yMax()) - y0};
}

bool Overlap(Rect a, Rect b) {
    // Rectangles that merely touch along an edge do not overlap.
    return !IsEmpty(a) && !IsEmpty(b) && a.x < b.xMax() && b.x < a.xMax() && a.y < b.yMax() && b.y < a.yMax();
}

// Whole pixels around `r`, inside the frame.
Rect PixelBounds(Rect r, int w, int h) {
    if (IsEmpty(r) || !std::isfinite(r.x + r.y + r.width + r.height)) return {};
    // The extra pixel on each side leaves room for soft edges: x 10.3 with width 5 becomes 9 to
    // 17. A box wholly outside the frame is clamped to zero size and so counts as empty.
    float x0 = std::clamp(std::floor(r.x) - 1, 0.0f, static_cast<float>(w));
    float y0 = std::clamp(std::floor(r.y) - 1, 0.0f, static_cast<float>(h));
    float x1 = std::clamp(std::ceil(r.xMax()) + 1, 0.0f, static_cast<float>(w));
    float y1 = std::clamp(std::ceil(r.yMax()) + 1, 0.0f, static_cast<float>(h));
    return {x0, y0, x1 - x0, y1 - y0};
}

// The caller must have checked that the sprite is there. The result has to match the box in
// DrawSprite, or pixels outside it would not be erased later.
Rect SpriteBox(const SpriteRenderer& r, int screenHeight) {
    const Sprite* sprite = r.sprite().get();
    Vector3 p = r.GetNode().position();
    Vector3 s = r.GetNode().lossyScale();
    float w = sprite->rect().width * std::fabs(s.x), h = sprite->rect().height * std::fabs(s.y);
    return {p.x - sprite->pivot().x * w, screenHeight - (p.y + (1 - sprite->pivot().y) * h), w, h};
}

// Everything a text's glyphs and underlines cover, drawn at `box`.
Rect TextBounds(Font& font, const TextLayout& layout, Rect box) {
    Rect out;
    for (const TextLayout::Glyph& g : layout.glyphs) {
        const Font::Glyph& bitmap = font.Rasterize(g.c, g.size);
        if (bitmap.coverage.empty()) continue;
        const float baseline = box.y + g.baseline;
        const float top = baseline + bitmap.top;
        // The slant grows with the distance from the baseline, so the farther edge decides. A
        // glyph from 20 above to 5 below gets 0.2 * 20 + 1 = 5, added on both sides.
        const float slant = g.italic ? TextLayout::kItalicShear * std::max(std::fabs(baseline - top),
                                                                            std::fabs(baseline - top - bitmap.height)) + 1
                                     : 0;
        const float bold = g.bold ? TextLayout::BoldOffset(g.size) : 0;
        out = Union(out, {box.x + g.x + bitmap.left - slant - 1, top - 1, bitmap.width + bold + 2 * slant + 2,
                          static_cast<float>(bitmap.height) + 2});
    }
    for (const TextLayout::Underline& u : layout.underlines)
        out = Union(out, {box.x + u.x0, box.y + u.y, u.x1 - u.x0, u.thickness});
    return out;
}

// A text component laid out in its box on the screen.
TextLayout LayOutText(Font& font, const TextBase& text, Rect box) {
    TextLayout::Options o;
    // Scaled text is laid out at its final size rather than stretched: font size 20 at scale 1.5
    // is set at 30. The group alpha is not part of the layout; DrawText applies it.
    o.size = text.fontSize() * std::fabs(text.GetNode().lossyScale().y);
    o.richText = text.richText();
    o.color = text.drawnColor();
    o.boxWidth = box.width;
    o.boxHeight = box.height;
    o.alignment = text.alignment();
    o.truncate = text.verticalOverflow() == VerticalWrapMode::Truncate;
    return TextLayout::Build(font, text.text(), o);
}

void DrawText(Canvas& canvas, Font& font, const TextLayout& layout, Rect box, float alpha) {
    for (const TextLayout::Glyph& g : layout.glyphs) {
        // The reference lasts only until the next Rasterize, so each bitmap is drawn before the
        // next glyph is fetched.
        const Font::Glyph& bitmap = font.Rasterize(g.c, g.size);
        if (bitmap.coverage.empty()) continue;
        Color c = WithAlpha(g.color, alpha);
        float shear = g.italic ? TextLayout::kItalicShear : 0;
        float baseline = box.y + g.baseline;
        // Bold is the same bitmap drawn twice, the second time moved right by BoldOffset, which
        // Build has already added to the advance.
        int strokes = g.bold ? 2 : 1;
        for (int s = 0; s < strokes; ++s)
            canvas.DrawCoverage(bitmap.coverage.data(), bitmap.width, bitmap.height,
                                box.x + g.x + bitmap.left + s * TextLayout::BoldOffset(g.size), baseline + bitmap.top, c,
                                shear, baseline);
    }
    for (const TextLayout::Underline& u : layout.underlines)
        canvas.FillRect({box.x + u.x0, box.y + u.y, u.x1 - u.x0, u.thickness}, WithAlpha(u.color, alpha));
}

}  // namespace

void UiRenderer::Invalidate() {
    // Forgetting the last frame makes the comparison in Render fail, so the next call repaints
    // everything.
    lastDrawn_.clear();
    lastFrame_ = nullptr;
}

bool UiRenderer::Render(Texture2D& frame) {
    const int w = Screen::width(), h = Screen::height();
    if (frame.width() != w || frame.height() != h) frame = Texture2D(w, h);

    std::vector<Item> items;
    logViewers_.clear();
    const int defaultLayer = LayerIndex("Default");
    // Kept nodes come second, so they lie over the active scene at equal layer and order.
    for (Scene* scene : {&SceneManager::Active(), &SceneManager::Kept()})
        for (Node* root : scene->GetRootNodes()) Collect(*root, 1.0f, defaultLayer, 0, items);
    // Collection order breaks ties (what std::stable_sort would keep; libstdc++ 12's stable_sort
    // uses a deprecated buffer API that clang warns about).
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
    });

    // Each item's key and area; an item whose key is the one it had last frame covers what it
    // covered then, so only changed texts are laid out here.
    const bool compare = lastFrame_ == &frame && frame.revision() == lastFrameRevision_ && lastDrawn_.size() == items.size() + 1;
    std::vector<Drawn> now(items.size() + 1);  // the last one: the log band
    // Filled for changed texts first; an unchanged one gets its layout during drawing, if it is
    // needed at all.
    std::vector<std::optional<TextLayout>> layouts(items.size());
    std::vector<Rect> boxes(items.size());
    Rect dirty;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        KeyHash key;
        key.Add(item.alpha);
        Drawn& d = now[i];
        if (auto* sprite = dynamic_cast<SpriteRenderer*>(item.what)) {
            const Sprite* sp = sprite->sprite().get();
            d.image = item.alpha > 0;
            const Vector3 scale = sprite->GetNode().lossyScale();
            // The leading 1, like the 2 and 3 below, keeps the kinds of item apart. The mirroring
            // goes in as its combined result, since flip and scale can cancel out.
            key.Add(1).Add(sp).Add(sprite->color()).Add(sprite->flipX() != (scale.x < 0)).Add(sprite->flipY() != (scale.y < 0));
            if (sp && sp->texture()) {
                boxes[i] = SpriteBox(*sprite, h);
                // The texture's revision is hashed next to its address, so new contents in the
                // same texture can be noticed.
                key.Add(sp->rect()).Add(sp->pivot().x).Add(sp->pivot().y).Add(sp->texture().get()).Add(sp->texture()->revision())
                    .Add(boxes[i]);
                // An invisible item keeps empty bounds and is therefore skipped when drawing.
                if (item.alpha > 0) d.bounds = boxes[i];
            }
        } else if (const RectPlacement* rect = static_cast<Graphic*>(item.what)->rectPlacement()) {
            // Computed even for items that turn out unchanged, because they may still have to be
            // redrawn inside the dirty area.
            boxes[i] = ScreenBox(*rect, h);
            key.Add(boxes[i]);
            if (auto* image = dynamic_cast<Image*>(item.what)) {
                const Sprite* sp = image->sprite().get();
                d.image = item.alpha > 0;
                key.Add(2).Add(image->drawnColor()).Add(sp).Add(image->preserveAspect()).Add(image->type()).Add(image->fillAmount())
                    .Add(image->fillMethod()).Add(image->fillOrigin());
                if (sp) key.Add(sp->rect()).Add(sp->texture().get()).Add(sp->texture() ? sp->texture()->revision() : 0);
                if (item.alpha > 0) d.bounds = boxes[i];
            } else if (auto* text = dynamic_cast<TextBase*>(item.what)) {
                // Without a font, without characters or at alpha 0 there is nothing to lay out,
                // and the bounds stay empty.
                d.text = item.alpha > 0 && font_ && !text->text().empty();
                key.Add(3).Add(std::string_view(text->text())).Add(text->fontSize()).Add(text->GetNode().lossyScale().y)
                    .Add(text->richText()).Add(text->drawnColor()).Add(text->alignment())
                    .Add(text->verticalOverflow());
            }
        }
        d.key = key.h;
        if (compare && lastDrawn_[i].key == d.key) {
            // Takes over the old bounds and counts, so the statistics stay complete without a new
            // layout.
            d = lastDrawn_[i];
            continue;
        }
        if (d.text) {
            auto* text = static_cast<TextBase*>(item.what);
            layouts[i] = LayOutText(*font_, *text, boxes[i]);
            d.bounds = TextBounds(*font_, *layouts[i], boxes[i]);
            d.glyphs = static_cast<int>(layouts[i]->glyphs.size());
            d.missingGlyphs = layouts[i]->missingGlyphs;
        }
        d.bounds = PixelBounds(d.bounds, w, h);
        dirty = Union(dirty, d.bounds);
        // The old area is needed to erase what was there. An item moving from x 10-20 to 30-40
        // dirties 9 to 41, including the gap, as there is just one rectangle.
        if (compare) dirty = Union(dirty, lastDrawn_[i].bounds);
    }
    // The log band: the latest entries of the active viewers.
    std::vector<LogViewer::Line> logLines;
    if (options_.drawLogViewer && font_)
        for (const Ref<LogViewer>& viewer : logViewers_)
            if (const LogViewer* v = viewer.Get()) {
                auto lines = v->Lines();
                logLines.insert(logLines.end(), lines.begin(), lines.end());
            }
    KeyHash logKey;
    for (const LogViewer::Line& line : logLines) logKey.Add(line.type).Add(std::string_view(line.text));
    // The width decides where the entries wrap, so a resized screen must change the key even if
    // the log did not.
    logKey.Add(w);
    Drawn& logDrawn = now.back();
    logDrawn.key = logKey.h;
    std::optional<LogBand> band;
    if (compare && lastDrawn_.back().key == logDrawn.key) {
        logDrawn = lastDrawn_.back();
    } else {
        band = LayOutLogLines(logLines, static_cast<float>(w));
        logDrawn.bounds = PixelBounds(band->bounds, w, h);
        logDrawn.glyphs = static_cast<int>(band->entries.size());
        dirty = Union(dirty, logDrawn.bounds);
        if (compare) dirty = Union(dirty, lastDrawn_.back().bounds);
    }
    // Without a usable last frame the whole texture is painted, which also removes whatever it
    // held.
    if (!compare) dirty = {0, 0, static_cast<float>(w), static_cast<float>(h)};

    stats_ = {};
    for (std::size_t i = 0; i < items.size(); ++i) {
        stats_.images += now[i].image;
        stats_.texts += now[i].text;
        stats_.glyphs += now[i].glyphs;
        stats_.missingGlyphs += now[i].missingGlyphs;
    }
    stats_.logLines = logDrawn.glyphs;
    dirty = PixelBounds(dirty, w, h);
    // The share of the frame that is repainted: 960 by 540 out of 1920 by 1080 is 0.25.
    stats_.redrawn = dirty.width * dirty.height / (static_cast<float>(w) * static_cast<float>(h));
    // From here on `lastDrawn_` describes the frame being drawn, and the loops below read their
    // bounds from it.
    lastDrawn_ = std::move(now);
    lastFrame_ = &frame;
    // Nothing changed: the texture is left alone and the caller is told so.
    if (IsEmpty(dirty)) {
        lastFrameRevision_ = frame.revision();
        return false;
    }

    // The changed area, cleared and drawn over by everything that reaches into it, in order.
    Canvas canvas(frame);
    // The clip must be set before clearing. It also keeps items that reach beyond the area from
    // being blended a second time over pixels that stay.
    canvas.SetClip(dirty);
    canvas.Clear(options_.background);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        // Unchanged items are drawn too where they reach into the area, since clearing has wiped
        // them there.
        if (!Overlap(lastDrawn_[i].bounds, dirty)) continue;
        if (auto* sprite = dynamic_cast<SpriteRenderer*>(item.what)) {
            DrawSprite(canvas, *sprite, item.alpha, h);
        } else if (auto* image = dynamic_cast<Image*>(item.what)) {
            DrawImage(canvas, *image, boxes[i], item.alpha);
        } else if (auto* text = dynamic_cast<TextBase*>(item.what)) {
            // `font_` is set here: a text has bounds only if it was laid out with a font.
            if (!layouts[i]) {
                layouts[i] = LayOutText(*font_, *text, boxes[i]);
            }
            DrawText(canvas, *font_, *layouts[i], boxes[i], item.alpha);
        }
    }
    if (Overlap(lastDrawn_.back().bounds, dirty)) {
        if (!band) band = LayOutLogLines(logLines, static_cast<float>(w));
        DrawLogLines(canvas, *band);
    }
    // Read after drawing, so this call's own writes are not taken for someone else's next time.
    lastFrameRevision_ = frame.revision();
    return true;
}

UiRenderer::LogBand UiRenderer::LayOutLogLines(const std::vector<LogViewer::Line>& lines, float width) {
    // The latest entries, newest at the bottom, each on as many lines as it holds (long ones wrap
    // inside the band), in a band no taller than kLogViewerLines lines. An older entry that does
    // not fit whole is left out; a newest entry taller than the band shows its first lines.
    constexpr float kSize = 14, kPadding = 6;
    LogBand band;
    if (!font_ || lines.empty()) return band;
    const float lineHeight = font_->LineHeight(kSize);
    const float room = kLogViewerLines * lineHeight;
    std::vector<TextLayout> newestFirst;
    std::vector<float> heights;
    float used = 0;
    // Walks from the newest entry back, so the space goes to recent ones first.
    for (std::size_t i = lines.size(); i-- > 0 && newestFirst.size() < kLogViewerLines;) {
        const LogViewer::Line& line = lines[i];
        TextLayout::Options o;
        o.size = kSize;
        o.richText = false;
        o.boxWidth = width - 2 * kPadding;
        o.color = line.type == LogType::Error     ? Color{1, 0.45f, 0.45f, 1}
                  : line.type == LogType::Warning ? Color{1, 0.85f, 0.4f, 1}
                                                  : Color{0.9f, 0.9f, 0.9f, 1};
        TextLayout layout = TextLayout::Build(*font_, line.text, o);
        // An empty message has no lines in its layout but still takes up one in the band.
        float tall = static_cast<float>(std::max(1, layout.lineCount)) * lineHeight;
        if (used + tall > room) {
            // Stops at the first entry that does not fit, so no entry is missing from the middle.
            // With room for 6 lines and entries of 3, 4 and 2 lines, oldest first, the last two
            // fill the band.
            if (!newestFirst.empty()) break;
            tall = room;
        }
        used += tall;
        newestFirst.push_back(std::move(layout));
        heights.push_back(tall);
    }
    float y = kPadding;
    // Turns the order round again, so the oldest entry kept is at the top and `y` grows downwards.
    for (std::size_t i = newestFirst.size(); i-- > 0;) {
        band.entries.push_back({std::move(newestFirst[i]), y});
        y += heights[i];
    }
    band.bounds = {0, 0, width, used + 2 * kPadding};
    return band;
}

void UiRenderer::DrawLogLines(Canvas& canvas, const LogBand& band) {
    if (band.entries.empty()) return;
    // Must equal the padding in LayOutLogLines, which set the wrap width and the entry positions
    // by it.
    constexpr float kPadding = 6;
    // Translucent, so it relies on the area having been cleared and redrawn first; otherwise it
    // would darken with every frame.
    canvas.FillRect(band.bounds, {0, 0, 0, 0.6f});
    // Nothing of an entry reaches below the band (a newest entry taller than the band is cut).
    const Rect inside{0, kPadding, band.bounds.width, band.bounds.height - 2 * kPadding};
    for (const LogBand::Entry& e : band.entries)
        for (const TextLayout::Glyph& g : e.layout.glyphs) {
            // Glyphs come line by line, so after the first one below the band the rest of the
            // entry can be skipped.
            if (e.y + g.baseline > inside.yMax() + 0.5f) break;
            const Font::Glyph& bitmap = font_->Rasterize(g.c, g.size);
            if (!bitmap.coverage.empty())
                canvas.DrawCoverage(bitmap.coverage.data(), bitmap.width, bitmap.height, kPadding + g.x + bitmap.left,
                                    e.y + g.baseline + bitmap.top, g.color);
        }
}

bool UiRenderer::SavePng(const Texture2D& frame, const std::string& path, std::string* error) {
    std::vector<std::uint8_t> png = frame.EncodeToPNG();
    // An empty result means failure. `error` may be null, in which case only the return value
    // tells.
    if (png.empty()) {
        if (error) *error = "the frame did not encode";
        return false;
    }
    return WriteFileAtomically(path, png, error);
}

}  // namespace engine
