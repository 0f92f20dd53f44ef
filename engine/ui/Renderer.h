#pragma once
#include <memory>
#include <string>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/Material.h"
#include "engine/ui/Sprite.h"

namespace engine {

// Anything drawn in the world (meshes, particles, sprites): it sorts by sorting layer, then by
// order within the layer.
class TOMEVA_API Renderer : public Component {
public:
    const std::string& sortingLayerName() const { return sortingLayerName_; }
    void SetSortingLayerName(std::string name) { sortingLayerName_ = std::move(name); }
    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }
    const std::shared_ptr<Material>& material() const { return material_; }
    void SetMaterial(std::shared_ptr<Material> m) { material_ = std::move(m); }

private:
    std::string sortingLayerName_ = "Default";
    int sortingOrder_ = 0;
    std::shared_ptr<Material> material_;
};

// A sprite drawn in the world, tinted by its colour.
class TOMEVA_API SpriteRenderer : public Renderer {
public:
    const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<Sprite> s) { sprite_ = std::move(s); }
    Color color() const { return color_; }
    void SetColor(Color c) { color_ = c; }
    bool flipX() const { return flipX_; }
    void SetFlipX(bool on) { flipX_ = on; }
    bool flipY() const { return flipY_; }
    void SetFlipY(bool on) { flipY_ = on; }

private:
    std::shared_ptr<Sprite> sprite_;
    Color color_ = Color::White();
    bool flipX_ = false, flipY_ = false;
};

}  // namespace engine
