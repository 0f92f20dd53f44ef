#include "engine/render/Canvas.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

Rect Intersect(Rect a, Rect b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The pixels whose centres lie in [from, to).
int FirstPixel(float from) { return static_cast<int>(std::ceil(from - 0.5f)); }
int EndPixel(float to) { return static_cast<int>(std::ceil(to - 0.5f)); }

}  // namespace

Canvas::Canvas(Texture2D& target) : target_(target) { ResetClip(); }

void Canvas::SetClip(Rect clip) {
    clip_ = Intersect(clip, {0, 0, static_cast<float>(target_.width()), static_cast<float>(target_.height())});
}
void Canvas::ResetClip() { clip_ = {0, 0, static_cast<float>(target_.width()), static_cast<float>(target_.height())}; }

void Canvas::Clear(Color c) {
    auto& p = target_.pixels();
    const std::uint8_t v[4] = {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
    for (std::size_t i = 0; i < p.size(); i += 4) std::copy_n(v, 4, &p[i]);
}

void Canvas::Blend(int x, int y, float r, float g, float b, float a) {
    if (a <= 0) return;
    std::uint8_t* d = &target_.pixels()[(static_cast<std::size_t>(y) * target_.width() + x) * 4];
    a = std::min(a, 1.0f);
    float keep = 1 - a;
    float da = d[3] / 255.0f;
    float outA = a + da * keep;
    // Straight alpha: the colours weigh by their coverage.
    auto mix = [&](float s, std::uint8_t dc) { return outA > 0 ? (s * a + dc / 255.0f * da * keep) / outA : 0.0f; };
    d[0] = ToByte(mix(r, d[0]));
    d[1] = ToByte(mix(g, d[1]));
    d[2] = ToByte(mix(b, d[2]));
    d[3] = ToByte(outA);
}

void Canvas::FillRect(Rect box, Color c) {
    Rect r = Intersect(box, clip_);
    if (!(r.width > 0 && r.height > 0 && c.a > 0)) return;  // NaN boxes too
    for (int y = FirstPixel(r.y), y1 = EndPixel(r.yMax()); y < y1; ++y)
        for (int x = FirstPixel(r.x), x1 = EndPixel(r.xMax()); x < x1; ++x) Blend(x, y, c.r, c.g, c.b, c.a);
}

void Canvas::DrawTexture(const Texture2D& texture, Rect source, Rect box, Rect visible, Color tint) {
    Rect r = Intersect(Intersect(box, visible), clip_);
    if (!(r.width > 0 && r.height > 0 && box.width > 0 && box.height > 0 && tint.a > 0)) return;  // NaN boxes too
    const int tw = texture.width(), th = texture.height();
    const auto& px = texture.pixels();
    auto texel = [&](int x, int y, int ch) {
        x = std::clamp(x, 0, tw - 1);
        y = std::clamp(y, 0, th - 1);
        return px[(static_cast<std::size_t>(y) * tw + x) * 4 + ch] / 255.0f;
    };
    // Samples stay inside the source region, so neighbouring sprites of an atlas do not bleed in.
    // A negative source width or height mirrors the picture.
    const float sx0 = std::min(source.x, source.xMax()) + 0.5f, sx1 = std::max(source.x, source.xMax()) - 0.5f;
    const float sy0 = std::min(source.y, source.yMax()) + 0.5f, sy1 = std::max(source.y, source.yMax()) - 0.5f;
    for (int y = FirstPixel(r.y), y1 = EndPixel(r.yMax()); y < y1; ++y) {
        float v = source.y + (y + 0.5f - box.y) / box.height * source.height;
        v = std::clamp(v, sy0, std::max(sy0, sy1)) - 0.5f;
        int ty = static_cast<int>(std::floor(v));
        float fy = v - ty;
        for (int x = FirstPixel(r.x), x1 = EndPixel(r.xMax()); x < x1; ++x) {
            float u = source.x + (x + 0.5f - box.x) / box.width * source.width;
            u = std::clamp(u, sx0, std::max(sx0, sx1)) - 0.5f;
            int tx = static_cast<int>(std::floor(u));
            float fx = u - tx;
            float c[4];
            for (int ch = 0; ch < 4; ++ch) {
                float top = texel(tx, ty, ch) * (1 - fx) + texel(tx + 1, ty, ch) * fx;
                float bottom = texel(tx, ty + 1, ch) * (1 - fx) + texel(tx + 1, ty + 1, ch) * fx;
                c[ch] = top * (1 - fy) + bottom * fy;
            }
            Blend(x, y, c[0] * tint.r, c[1] * tint.g, c[2] * tint.b, c[3] * tint.a);
        }
    }
}

void Canvas::DrawCoverage(const std::uint8_t* coverage, int width, int height, float x, float y, Color c, float shear,
                          float baseline) {
    if (!(c.a > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(shear * baseline)) return;
    if (std::fabs(x) > 1e6f || std::fabs(y) > 1e6f) return;
    const int cx0 = FirstPixel(clip_.x), cx1 = EndPixel(clip_.xMax());
    const int cy0 = FirstPixel(clip_.y), cy1 = EndPixel(clip_.yMax());
    for (int row = 0; row < height; ++row) {
        int py = static_cast<int>(std::lround(y)) + row;
        if (py < cy0 || py >= cy1) continue;
        float slant = shear * (baseline - (py + 0.5f));
        int px0 = static_cast<int>(std::lround(x + slant));
        for (int col = 0; col < width; ++col) {
            int px = px0 + col;
            if (px < cx0 || px >= cx1) continue;
            std::uint8_t k = coverage[static_cast<std::size_t>(row) * width + col];
            if (k) Blend(px, py, c.r, c.g, c.b, c.a * (k / 255.0f));
        }
    }
}

}  // namespace engine
