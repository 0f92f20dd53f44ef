#pragma once
#include <cstdint>

#include "engine/Export.h"
#include "engine/core/Math.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"

namespace engine {

class EventSystem;

// What a UI event carries. `used` lets a handler tell the sender it took the event.
struct TOMEVA_API BaseEventData {
    virtual ~BaseEventData() = default;
    bool used = false;
    void Use() { used = true; }
};

enum class PointerButton { Left, Right, Middle };

// One pointer (the mouse or a touch) as the input event system tracks it between frames.
// Positions are in screen units, which are the world units of a UI whose scaler maps the screen.
struct TOMEVA_API PointerEventData : BaseEventData {
    int pointerId = 0;
    PointerButton button = PointerButton::Left;
    Vector2 position;       // now
    Vector2 delta;          // since the last frame
    Vector2 pressPosition;  // where the press began
    float clickTime = 0;    // unscaled time of the last click
    int clickCount = 0;
    bool eligibleForClick = false;
    bool dragging = false;
    Ref<Node> pointerEnter;     // the node under the pointer that got the enter
    Ref<Node> pointerCurrentRaycast;  // the topmost raycast target under the pointer
    Ref<Node> pointerPress;     // the node that took the press
    Ref<Node> rawPointerPress;  // the node hit by the press, handler or not
    Ref<Node> pointerDrag;      // the node that takes the drag
    Ref<Node> lastPress;
};

// Handler interfaces: a component that implements one receives that event when it is on the hit
// node or on the nearest ancestor implementing it (and the component is active and enabled).
class TOMEVA_API IEventSystemHandler {
public:
    virtual ~IEventSystemHandler() = default;
};
class TOMEVA_API IPointerEnterHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerEnter(PointerEventData& e) = 0;
};
class TOMEVA_API IPointerExitHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerExit(PointerEventData& e) = 0;
};
class TOMEVA_API IPointerDownHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
class TOMEVA_API IPointerUpHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
class TOMEVA_API IPointerClickHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerClick(PointerEventData& e) = 0;
};
class TOMEVA_API IDropHandler : public virtual IEventSystemHandler {
public:
    virtual void OnDrop(PointerEventData& e) = 0;
};
class TOMEVA_API ISelectHandler : public virtual IEventSystemHandler {
public:
    virtual void OnSelect(BaseEventData& e) = 0;
};
class TOMEVA_API IDeselectHandler : public virtual IEventSystemHandler {
public:
    virtual void OnDeselect(BaseEventData& e) = 0;
};
class TOMEVA_API IUpdateSelectedHandler : public virtual IEventSystemHandler {
public:
    virtual void OnUpdateSelected(BaseEventData& e) = 0;
};
class TOMEVA_API IInitializePotentialDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
class TOMEVA_API IBeginDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class TOMEVA_API IDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnDrag(PointerEventData& e) = 0;
};
class TOMEVA_API IEndDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnEndDrag(PointerEventData& e) = 0;
};

}  // namespace engine
