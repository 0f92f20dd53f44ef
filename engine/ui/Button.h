#pragma once
#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Graphic.h"

namespace engine {

// The tints a button lays over its target graphic in each of its states.
struct ColorBlock {
    Color normalColor = Color::White();
    Color highlightedColor = {0.96f, 0.96f, 0.96f, 1};  // the pointer is over it
    Color pressedColor = {0.78f, 0.78f, 0.78f, 1};      // pressed on it and still over it
    Color disabledColor = {0.78f, 0.78f, 0.78f, 0.5f};  // not interactable
};

// A button: raises onClick when clicked while interactable (and no group above turns
// interaction off). The target graphic is the one that shows its state and takes the pointer;
// a button given none uses the first graphic on its own node. With the colour-tint transition
// (the default) the target shows the button's state at once through its state tint.
class TOMEVA_API Button : public Component,
                          public IPointerClickHandler,
                          public IPointerEnterHandler,
                          public IPointerExitHandler,
                          public IPointerDownHandler,
                          public IPointerUpHandler {
public:
    enum class Transition { None, ColorTint };
    enum class SelectionState { Normal, Highlighted, Pressed, Disabled };

    bool interactable() const { return interactable_; }
    void SetInteractable(bool on);
    Graphic* targetGraphic() const;
    void SetTargetGraphic(Graphic* g);
    // Interactable itself, active and enabled, and every group above allows interaction.
    bool IsInteractable() const;

    Transition transition() const { return transition_; }
    void SetTransition(Transition t);
    const ColorBlock& colors() const { return colors_; }
    void SetColors(const ColorBlock& colors);
    void SetNormalColor(Color c);
    void SetHighlightedColor(Color c);
    void SetPressedColor(Color c);
    void SetDisabledColor(Color c);
    // The state the button shows now.
    SelectionState currentSelectionState() const;

    Event<> onClick;

    void OnPointerClick(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;
    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;

protected:
    void OnEnable() override { ApplyState(); }
    // A group above may turn interaction off or on again at any time: the look follows each frame.
    void LateUpdate() override { ApplyState(); }
    void OnDisable() override;

private:
    void ApplyState();
    void SetLook(Color ColorBlock::*look, Color c);
    void ApplyTint(Graphic* g, Color tint);

    bool interactable_ = true;
    Ref<Graphic> targetGraphic_;
    Transition transition_ = Transition::ColorTint;
    ColorBlock colors_;
    bool pointerInside_ = false;
    bool pointerDown_ = false;
    Ref<Graphic> tinted_;  // the graphic that carries this button's tint, to give it back
};

}  // namespace engine
