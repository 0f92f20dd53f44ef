#pragma once
#include <memory>
#include <string>

#include "engine/Export.h"
#include "engine/core/Image.h"
#include "engine/core/Math.h"
#include "engine/ui/RectPlacement.h"

namespace engine {

// A region of a texture drawn as one picture.
class TOMEVA_API Sprite {
public:
    static constexpr float kDefaultPixelsPerUnit = 100.0f;

    // A sprite over `rect` of `texture` (pixels), pivot relative to the rect (0..1).
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot,
                                          float pixelsPerUnit = kDefaultPixelsPerUnit);

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    Rect rect() const { return rect_; }
    Vector2 pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

private:
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_{0.5f, 0.5f};
    float pixelsPerUnit_ = kDefaultPixelsPerUnit;
    std::string name_;
};

}  // namespace engine
