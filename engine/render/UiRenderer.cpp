#include "engine/render/UiRenderer.h"

#include <algorithm>
#include <cmath>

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

struct UiRenderer::Item {
    int layer = 0, order = 0;
    std::size_t sequence = 0;
    Component* what = nullptr;
    float alpha = 1;
};

namespace {

// The box of a UI node's rectangle on the screen: pixels from the top-left, y down.
Rect ScreenBox(const RectPlacement& rect, int screenHeight) {
    Vector3 c[4];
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
    return {r.x, static_cast<float>(sprite.texture()->height()) - r.yMax(), r.width, r.height};
}

Rect FitAspect(Rect box, float w, float h) {
    if (w <= 0 || h <= 0 || box.width <= 0 || box.height <= 0) return box;
    float k = std::min(box.width / w, box.height / h);
    float nw = w * k, nh = h * k;
    return {box.x + (box.width - nw) * 0.5f, box.y + (box.height - nh) * 0.5f, nw, nh};
}

void DrawImage(Canvas& canvas, const Image& image, Rect box, float alpha) {
    Color tint = WithAlpha(image.color(), alpha);
    const Sprite* sprite = image.sprite().get();
    if (sprite && image.preserveAspect()) box = FitAspect(box, sprite->rect().width, sprite->rect().height);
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
    Vector3 s = r.GetNode().lossyScale();
    float w = sprite->rect().width * std::fabs(s.x), h = sprite->rect().height * std::fabs(s.y);
    Rect box{p.x - sprite->pivot().x * w, screenHeight - (p.y + (1 - sprite->pivot().y) * h), w, h};
    Rect source = SourceRect(*sprite);
    if (r.flipX() != (s.x < 0)) source = {source.xMax(), source.y, -source.width, source.height};
    if (r.flipY() != (s.y < 0)) source = {source.x, source.yMax(), source.width, -source.height};
    canvas.DrawTexture(*sprite->texture(), source, box, box, WithAlpha(r.color(), alpha));
}

}  // namespace

UiRenderer::UiRenderer() : UiRenderer(Options{}) {}

UiRenderer::UiRenderer(Options options) : options_(std::move(options)) {
    font_ = options_.font ? options_.font : Font::Default();
    if (font_ && options_.measureText) {
        std::shared_ptr<Font> font = font_;
        FontMetrics::SetMeasurer([font](std::string_view s, int size, bool rich) {
            TextLayout::Options o;
            o.size = static_cast<float>(size);
            o.richText = rich;
            TextLayout layout = TextLayout::Build(*font, s, o);
            return FontMetrics::Size{layout.width, layout.height};
        });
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
    int i = find(name);
    if (i < 0) i = find("Default");
    return std::max(i, 0);
}

void UiRenderer::Collect(Node& node, float alpha, int layer, int order, std::vector<Item>& out) {
    if (node.IsDestroyed() || !node.activeSelf()) return;
    for (CanvasGroup* g : node.GetComponents<CanvasGroup>())
        if (g->enabled()) alpha = g->ignoreParentGroups() ? g->alpha() : alpha * g->alpha();
    const std::vector<Component*> components = node.GetAllComponents();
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
    for (auto& child : node.children()) Collect(*child, alpha, layer, order, out);
}

void UiRenderer::Render(Texture2D& frame) {
    const int w = Screen::width(), h = Screen::height();
    if (frame.width() != w || frame.height() != h) frame = Texture2D(w, h);
    stats_ = {};
    Canvas canvas(frame);
    canvas.Clear(options_.background);

    std::vector<Item> items;
    logViewers_.clear();
    const int defaultLayer = LayerIndex("Default");
    for (Scene* scene : {&SceneManager::Active(), &SceneManager::Kept()})
        for (Node* root : scene->GetRootNodes()) Collect(*root, 1.0f, defaultLayer, 0, items);
    // Collection order breaks ties (what std::stable_sort would keep; libstdc++ 12's stable_sort
    // uses a deprecated buffer API that clang warns about).
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        return a.order != b.order ? a.order < b.order : a.sequence < b.sequence;
    });

    for (const Item& item : items) {
        if (item.alpha <= 0) continue;
        if (auto* sprite = dynamic_cast<SpriteRenderer*>(item.what)) {
            DrawSprite(canvas, *sprite, item.alpha, h);
            ++stats_.images;
            continue;
        }
        auto* graphic = static_cast<Graphic*>(item.what);
        const RectPlacement* rect = graphic->rectPlacement();
        if (!rect) continue;
        Rect box = ScreenBox(*rect, h);
        if (auto* image = dynamic_cast<Image*>(graphic)) {
            DrawImage(canvas, *image, box, item.alpha);
            ++stats_.images;
        } else if (auto* text = dynamic_cast<TextBase*>(graphic)) {
            if (!font_ || text->text().empty()) continue;
            const float scale = std::fabs(text->GetNode().lossyScale().y);
            TextLayout::Options o;
            o.size = text->fontSize() * scale;
            o.richText = text->richText();
            o.color = text->color();
            o.boxWidth = box.width;
            o.boxHeight = box.height;
            o.alignment = text->alignment();
            TextLayout layout = TextLayout::Build(*font_, text->text(), o);
            for (const TextLayout::Glyph& g : layout.glyphs) {
                const Font::Glyph& bitmap = font_->Rasterize(g.c, g.size);
                if (bitmap.coverage.empty()) continue;
                Color c = WithAlpha(g.color, item.alpha);
                float shear = g.italic ? TextLayout::kItalicShear : 0;
                float baseline = box.y + g.baseline;
                int strokes = g.bold ? 2 : 1;
                for (int s = 0; s < strokes; ++s)
                    canvas.DrawCoverage(bitmap.coverage.data(), bitmap.width, bitmap.height,
                                        box.x + g.x + bitmap.left + s * TextLayout::BoldOffset(g.size),
                                        baseline + bitmap.top, c, shear, baseline);
            }
            for (const TextLayout::Underline& u : layout.underlines)
                canvas.FillRect({box.x + u.x0, box.y + u.y, u.x1 - u.x0, u.thickness}, WithAlpha(u.color, item.alpha));
            ++stats_.texts;
            stats_.glyphs += static_cast<int>(layout.glyphs.size());
            stats_.missingGlyphs += layout.missingGlyphs;
        }
    }
    if (options_.drawLogViewer && font_)
        for (const Ref<LogViewer>& viewer : logViewers_)
            if (const LogViewer* v = viewer.Get()) DrawLogLines(canvas, v->Lines());
}

void UiRenderer::DrawLogLines(Canvas& canvas, const std::vector<LogViewer::Line>& lines) {
    // The latest lines over the top of the screen, on a dark band, coloured by level.
    constexpr float kSize = 14, kPadding = 6;
    const float lineHeight = font_->LineHeight(kSize);
    const auto shown = std::min<std::size_t>(lines.size(), kLogViewerLines);
    if (shown == 0) return;
    const float w = static_cast<float>(canvas.target().width());
    canvas.FillRect({0, 0, w, shown * lineHeight + 2 * kPadding}, {0, 0, 0, 0.6f});
    float y = kPadding;
    for (std::size_t i = lines.size() - shown; i < lines.size(); ++i, y += lineHeight) {
        const LogViewer::Line& line = lines[i];
        TextLayout::Options o;
        o.size = kSize;
        o.wrap = false;
        o.color = line.type == LogType::Error     ? Color{1, 0.45f, 0.45f, 1}
                  : line.type == LogType::Warning ? Color{1, 0.85f, 0.4f, 1}
                                                  : Color{0.9f, 0.9f, 0.9f, 1};
        TextLayout layout = TextLayout::Build(*font_, line.text, o);
        for (const TextLayout::Glyph& g : layout.glyphs) {
            const Font::Glyph& bitmap = font_->Rasterize(g.c, g.size);
            if (!bitmap.coverage.empty())
                canvas.DrawCoverage(bitmap.coverage.data(), bitmap.width, bitmap.height, kPadding + g.x + bitmap.left,
                                    y + g.baseline + bitmap.top, g.color);
        }
        ++stats_.logLines;
    }
}

bool UiRenderer::SavePng(const Texture2D& frame, const std::string& path, std::string* error) {
    std::vector<std::uint8_t> png = frame.EncodeToPNG();
    if (png.empty()) {
        if (error) *error = "the frame did not encode";
        return false;
    }
    return WriteFileAtomically(path, png, error);
}

}  // namespace engine
