#pragma once
#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Graphic.h"

namespace engine {

// A button: raises onClick when clicked while interactable (and no group above turns
// interaction off). The target graphic is the one that shows its state and takes the pointer.
class TOMEVA_API Button : public Component, public IPointerClickHandler {
public:
    bool interactable() const { return interactable_; }
    void SetInteractable(bool on) { interactable_ = on; }
    Graphic* targetGraphic() const { return targetGraphic_.Get(); }
    void SetTargetGraphic(Graphic* g) { targetGraphic_ = g; }
    // Interactable itself, active and enabled, and every group above allows interaction.
    bool IsInteractable() const;

    Event<> onClick;

    void OnPointerClick(PointerEventData& e) override;

private:
    bool interactable_ = true;
    Ref<Graphic> targetGraphic_;
};

}  // namespace engine
