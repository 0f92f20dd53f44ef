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
    // A tint laid over the colour by whoever shows a state with this graphic (a button's normal,
    // highlighted, pressed and disabled looks), apart from the colour that tweens and scripts set.
    // White, no change, by default.
    Color stateTint() const { return stateTint_; }
    void SetStateTint(Color c) { stateTint_ = c; }
    // What is drawn: the colour times the state tint, channel by channel.
    Color drawnColor() const {
        return {color_.r * stateTint_.r, color_.g * stateTint_.g, color_.b * stateTint_.b, color_.a * stateTint_.a};
    }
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
    Color stateTint_ = Color::White();
    bool raycastTarget_ = true;
    std::shared_ptr<Material> material_;
};

}  // namespace engine
