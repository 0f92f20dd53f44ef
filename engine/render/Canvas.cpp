/*
 * Software drawing into the RGBA bytes of a Texture2D: filled boxes, scaled and tinted pictures,
 * and 8-bit coverage masks. Each draw call first reduces its shape to the whole pixels whose
 * centres it covers inside clip_, then hands them one by one to BlendPixel; Clear overwrites
 * instead. The clip is cut to the target's size when it is set, and the loops rely on that, as
 * they index the pixels with no bounds check of their own.
 */
#include "engine/render/Canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

namespace {

// Maps 0..1 to 0..255, rounded to nearest: 0.5 gives 127.5 + 0.5 = 128. Values outside the range
// saturate.
std::uint8_t ToByte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Boxes that do not meet give a zero size, never a negative one. The order of arguments matters
// for NaN: a NaN a.x makes the width 0, because std::max(0, NaN) returns its first argument, while
// a NaN b.x is passed over.
Rect Intersect(Rect a, Rect b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// The pixels whose centres lie in [from, to).
int FirstPixel(float from) { return static_cast<int>(std::ceil(from - 0.5f)); }
// Exclusive end. It shares FirstPixel's formula so that boxes meeting at an edge neither overlap
// nor leave a gap: at edge 2.5 both give 2, so pixel 2 belongs to the right-hand box alone.
int EndPixel(float to) { return static_cast<int>(std::ceil(to - 0.5f)); }

}  // namespace

Canvas::Canvas(Texture2D& target) : target_(target) { ResetClip(); }

// Replaces the previous clip rather than narrowing it.
void Canvas::SetClip(Rect clip) {
    clip_ = Intersect(clip, {0, 0, static_cast<float>(target_.width()), static_cast<float>(target_.height())});
}
void Canvas::ResetClip() { clip_ = {0, 0, static_cast<float>(target_.width()), static_cast<float>(target_.height())}; }

// Stores the colour as it is, alpha included, so a see-through colour erases what was there.
void Canvas::Clear(Color c) {
    auto& p = target_.pixels();
    const std::uint8_t v[4] = {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
    const int x0 = FirstPixel(clip_.x), x1 = EndPixel(clip_.xMax());
    for (int y = FirstPixel(clip_.y), y1 = EndPixel(clip_.yMax()); y < y1; ++y) {
        std::uint8_t* row = &p[static_cast<std::size_t>(y) * target_.width() * 4];
        for (int x = x0; x < x1; ++x) std::copy_n(v, 4, row + x * 4);
    }
}

namespace {

// Blends a colour of bytes over a pixel. Most of a frame is opaque over opaque, which takes
// integer arithmetic only.
inline void BlendPixel(std::uint8_t* d, int r, int g, int b, int a) {
    if (a <= 0) return;
    if (a >= 255) {
        d[0] = static_cast<std::uint8_t>(r);
        d[1] = static_cast<std::uint8_t>(g);
        d[2] = static_cast<std::uint8_t>(b);
        d[3] = 255;
        return;
    }
    const int keep = 255 - a;
    // An opaque pixel stays opaque, so its alpha is left alone. The 127 rounds the division to
    // nearest: 200 at alpha 128 over 100 is (25600 + 12700 + 127) / 255 = 150.
    if (d[3] == 255) {
        d[0] = static_cast<std::uint8_t>((r * a + d[0] * keep + 127) / 255);
        d[1] = static_cast<std::uint8_t>((g * a + d[1] * keep + 127) / 255);
        d[2] = static_cast<std::uint8_t>((b * a + d[2] * keep + 127) / 255);
        return;
    }
    // Straight alpha over a see-through pixel: the colours weigh by their coverage.
    const float fa = a / 255.0f, da = d[3] / 255.0f, fkeep = 1 - fa;
    // For example, 200 over 100, both at alpha 128: outA is about 0.752 (byte 192) and the colour
    // 167, nearer the source because the old pixel counts only through what the new one lets by.
    const float outA = fa + da * fkeep;
    auto mix = [&](int s, std::uint8_t dc) { return outA > 0 ? (s * fa + dc * da * fkeep) / outA / 255.0f : 0.0f; };
    d[0] = ToByte(mix(r, d[0]));
    d[1] = ToByte(mix(g, d[1]));
    d[2] = ToByte(mix(b, d[2]));
    d[3] = ToByte(outA);
}

}  // namespace

// Ignores the clip: x and y must already lie inside the target.
void Canvas::Blend(int x, int y, float r, float g, float b, float a) {
    BlendPixel(&target_.pixels()[(static_cast<std::size_t>(y) * target_.width() + x) * 4], ToByte(r), ToByte(g), ToByte(b),
               ToByte(a));
}

void Canvas::FillRect(Rect box, Color c) {
    Rect r = Intersect(box, clip_);
    if (!(r.width > 0 && r.height > 0 && c.a > 0)) return;  // NaN boxes too
    const int cr = ToByte(c.r), cg = ToByte(c.g), cb = ToByte(c.b), ca = ToByte(c.a);
    for (int y = FirstPixel(r.y), y1 = EndPixel(r.yMax()); y < y1; ++y) {
        std::uint8_t* row = &target_.pixels()[static_cast<std::size_t>(y) * target_.width() * 4];
        for (int x = FirstPixel(r.x), x1 = EndPixel(r.xMax()); x < x1; ++x) BlendPixel(row + x * 4, cr, cg, cb, ca);
    }
}

// Stretches the source region, in texels, over box with bilinear filtering. visible and the clip
// only choose which pixels are drawn; the mapping is always taken from the whole box, so a partly
// hidden picture is cut off, not squeezed.
void Canvas::DrawTexture(const Texture2D& texture, Rect source, Rect box, Rect visible, Color tint) {
    Rect r = Intersect(Intersect(box, visible), clip_);
    if (!(r.width > 0 && r.height > 0 && box.width > 0 && box.height > 0 && tint.a > 0)) return;  // NaN boxes too
    const int tw = texture.width(), th = texture.height();
    const std::uint8_t* px = texture.pixels().data();
    // Samples stay inside the source region, so neighbouring sprites of an atlas do not bleed in.
    // A negative source width or height mirrors the picture.
    const float sx0 = std::min(source.x, source.xMax()) + 0.5f, sx1 = std::max(source.x, source.xMax()) - 0.5f;
    const float sy0 = std::min(source.y, source.yMax()) + 0.5f, sy1 = std::max(source.y, source.yMax()) - 0.5f;
    const int x0 = FirstPixel(r.x), x1 = EndPixel(r.xMax());
    const int y0 = FirstPixel(r.y), y1 = EndPixel(r.yMax());
    // Where each column samples, worked out once for all rows (weights in 256ths).
    struct Column {
        int left, right;  // byte offsets of the two texels within a row
        int w;            // weight of the right one
    };
    std::vector<Column> columns(static_cast<std::size_t>(std::max(0, x1 - x0)));
    for (int x = x0; x < x1; ++x) {
        // With box.x 10, box.width 20 and a source 10 texels wide from 0, pixel 13 gives u = 3.5 /
        // 20 * 10 = 1.75, then 1.25 once measured from texel centres: texel 1 with weight 64 for
        // texel 2.
        float u = source.x + (x + 0.5f - box.x) / box.width * source.width;
        // A source narrower than one texel puts sx1 below sx0; the inner max keeps the bounds in
        // the order std::clamp requires, and every column then samples at sx0.
        u = std::clamp(u, sx0, std::max(sx0, sx1)) - 0.5f;
        int tx = static_cast<int>(std::floor(u));
        // At the texture's last column tx + 1 would be past the row's end. Its weight may be 0,
        // but the loop below still reads it, so both indices are clamped.
        columns[x - x0] = {std::clamp(tx, 0, tw - 1) * 4, std::clamp(tx + 1, 0, tw - 1) * 4,
                           static_cast<int>((u - tx) * 256 + 0.5f)};
    }
    const int tr = ToByte(tint.r), tg = ToByte(tint.g), tb = ToByte(tint.b), ta = ToByte(tint.a);
    const bool white = tr == 255 && tg == 255 && tb == 255 && ta == 255;
    std::uint8_t* out = target_.pixels().data();
    for (int y = y0; y < y1; ++y) {
        float v = source.y + (y + 0.5f - box.y) / box.height * source.height;
        v = std::clamp(v, sy0, std::max(sy0, sy1)) - 0.5f;
        int ty = static_cast<int>(std::floor(v));
        const int wy = static_cast<int>((v - ty) * 256 + 0.5f);
        const std::uint8_t* top = px + static_cast<std::size_t>(std::clamp(ty, 0, th - 1)) * tw * 4;
        const std::uint8_t* bottom = px + static_cast<std::size_t>(std::clamp(ty + 1, 0, th - 1)) * tw * 4;
        std::uint8_t* row = out + static_cast<std::size_t>(y) * target_.width() * 4;
        for (int x = x0; x < x1; ++x) {
            const Column& col = columns[x - x0];
            int c[4];
            for (int ch = 0; ch < 4; ++ch) {
                // Each pair of weights sums to 256, so the two passes scale by 65536, which the
                // shift removes after adding half for rounding. The largest sum, 255 * 65536 +
                // 32768, fits an int.
                int t = top[col.left + ch] * (256 - col.w) + top[col.right + ch] * col.w;
                int b = bottom[col.left + ch] * (256 - col.w) + bottom[col.right + ch] * col.w;
                c[ch] = (t * (256 - wy) + b * wy + 32768) >> 16;
            }
            if (!white) {
                c[0] = (c[0] * tr + 127) / 255;
                c[1] = (c[1] * tg + 127) / 255;
                c[2] = (c[2] * tb + 127) / 255;
                c[3] = (c[3] * ta + 127) / 255;
            }
            BlendPixel(row + x * 4, c[0], c[1], c[2], c[3]);
        }
    }
}

// Paints c through a mask of one byte per pixel, rows packed width bytes apart, unscaled and
// snapped to whole pixels. shear slants it by shifting whole rows sideways; baseline is the target
// y that stays in place.
void Canvas::DrawCoverage(const std::uint8_t* coverage, int width, int height, float x, float y, Color c, float shear,
                          float baseline) {
    if (!(c.a > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(shear * baseline)) return;
    // Larger finite values might not fit the int conversions below.
    if (std::fabs(x) > 1e6f || std::fabs(y) > 1e6f) return;
    const int cr = ToByte(c.r), cg = ToByte(c.g), cb = ToByte(c.b), ca = ToByte(c.a);
    const int cx0 = FirstPixel(clip_.x), cx1 = EndPixel(clip_.xMax());
    const int cy0 = FirstPixel(clip_.y), cy1 = EndPixel(clip_.yMax());
    for (int row = 0; row < height; ++row) {
        int py = static_cast<int>(std::lround(y)) + row;
        if (py < cy0 || py >= cy1) continue;
        std::uint8_t* line = &target_.pixels()[static_cast<std::size_t>(py) * target_.width() * 4];
        // Rows above the baseline move right, those below move left: with shear 0.2 and baseline
        // 100, row 89 shifts by 0.2 * 10.5 = 2.1, so 2 pixels when x is whole.
        float slant = shear * (baseline - (py + 0.5f));
        int px0 = static_cast<int>(std::lround(x + slant));
        for (int col = 0; col < width; ++col) {
            int px = px0 + col;
            if (px < cx0 || px >= cx1) continue;
            std::uint8_t k = coverage[static_cast<std::size_t>(row) * width + col];
            // Coverage scales the colour's alpha: 128 at coverage 128 blends at 64.
            if (k) BlendPixel(line + px * 4, cr, cg, cb, (ca * k + 127) / 255);
        }
    }
}

}  // namespace engine
