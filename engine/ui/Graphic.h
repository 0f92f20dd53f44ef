#pragma once
#include <memory>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/ui/Material.h"
#include "engine/ui/RectPlacement.h"

namespace engine {

// Base of everything the UI draws on a UI node: a colour, a material and whether the pointer
// can hit it. Graphics are drawn in hierarchy order (a later one is on top); the input event
// system hits the topmost raycast target under the pointer.
class TOMEVA_API Graphic : public Component {
public:
    Color color() const { return color_; }
    void SetColor(Color c) { color_ = c; }
    bool raycastTarget() const { return raycastTarget_; }
    void SetRaycastTarget(bool on) { raycastTarget_ = on; }
    const std::shared_ptr<Material>& material() const { return material_; }
    void SetMaterial(std::shared_ptr<Material> m) { material_ = std::move(m); }

    // The node's rect placement, or null when the node is not a UI node.
    RectPlacement* rectPlacement() const;
    // True when the pointer at `local` (in the node's space) hits this graphic; by default
    // anywhere inside the rectangle.
    virtual bool HitsLocal(Vector2 local) const;

private:
    Color color_ = Color::White();
    bool raycastTarget_ = true;
    std::shared_ptr<Material> material_;
};

}  // namespace engine
