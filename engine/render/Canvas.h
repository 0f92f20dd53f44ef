#pragma once
#include <cstdint>

#include "engine/Export.h"
#include "engine/core/Image.h"
#include "engine/core/Math.h"
#include "engine/ui/RectPlacement.h"

namespace engine {

// Software drawing into an RGBA texture. Coordinates are pixels from the top-left corner, y
// down; a pixel is covered when its centre lies inside the shape. Everything is blended over
// what is there (straight alpha) and clipped to the texture and to the clip rectangle.
class TOMEVA_API Canvas {
public:
    explicit Canvas(Texture2D& target);

    Texture2D& target() const { return target_; }
    // Every pixel inside the clip rectangle set to `c` (not blended).
    void Clear(Color c);
    // Draws only inside `clip` until it is reset (the whole target).
    void SetClip(Rect clip);
    void ResetClip();

    void FillRect(Rect box, Color c);
    // `source` (pixels of `texture`, from its top-left) stretched over `box`, multiplied by
    // `tint`, sampled bilinearly. Only the part of `box` inside `visible` is drawn, which is how
    // a partly filled image shows its filled part without squeezing the picture. A negative
    // source width or height mirrors the picture.
    void DrawTexture(const Texture2D& texture, Rect source, Rect box, Rect visible, Color tint);
    // An 8-bit coverage mask with its top-left at (x, y), in colour `c`. `shear` slants it:
    // a row `dy` pixels above `baseline` moves right by shear * dy (italic text).
    void DrawCoverage(const std::uint8_t* coverage, int width, int height, float x, float y, Color c,
                      float shear = 0, float baseline = 0);

private:
    void Blend(int x, int y, float r, float g, float b, float a);
    Texture2D& target_;
    Rect clip_;
};

}  // namespace engine
