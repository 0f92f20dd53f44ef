#pragma once
#include <memory>
#include <string>

#include "engine/Export.h"
#include "engine/core/Math.h"
#include "engine/ui/RectPlacement.h"

namespace engine {

// A texture as the UI and sprite renderers see it: a name and a size in pixels. Pixels, when
// decoded content carries them, are RGBA8 rows from the top.
class TOMEVA_API Texture {
public:
    Texture(int width, int height, std::string name = {});
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

private:
    int width_ = 0, height_ = 0;
    std::string name_;
};

// A region of a texture drawn as one picture.
class TOMEVA_API Sprite {
public:
    static constexpr float kDefaultPixelsPerUnit = 100.0f;

    // A sprite over `rect` of `texture` (pixels), pivot relative to the rect (0..1).
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot,
                                          float pixelsPerUnit = kDefaultPixelsPerUnit);

    const std::shared_ptr<Texture>& texture() const { return texture_; }
    Rect rect() const { return rect_; }
    Vector2 pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

private:
    std::shared_ptr<Texture> texture_;
    Rect rect_;
    Vector2 pivot_{0.5f, 0.5f};
    float pixelsPerUnit_ = kDefaultPixelsPerUnit;
    std::string name_;
};

}  // namespace engine
