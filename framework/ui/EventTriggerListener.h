#pragma once
#include <memory>

#include "engine/Export.h"
#include "engine/core/Event.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"
#include "engine/ui/EventData.h"
#include "engine/ui/EventTrigger.h"

namespace framework {

// An event with the seconds a long press has run beyond the threshold.
using PressTimeEvent = engine::Event<float>;
// An event with the pointer's data.
using PointerDragEvent = engine::Event<engine::PointerEventData&>;

// Turns the pointer events on a UI node into plain events (click, press, release, enter, exit,
// drop, select, a long press with its running time, drag begin, move and end). The entries set
// on the event trigger it extends run after each of its own events. Drags are passed on to the
// nearest ancestor that handles drags (a scrolling list around a button still scrolls), until
// the matching onPress* event is read.
class TOMEVA_API EventTriggerListener : public engine::EventTrigger {
public:
    float threshold = 0.5f;
    engine::Event<> onClick;
    engine::Event<> onDrop;
    engine::Event<> onDown;
    engine::Event<> onEnter;
    engine::Event<> onExit;
    engine::Event<> onUp;
    engine::Event<> onSelect;
    engine::Event<> onUpdateSelect;
    engine::Event<> onPressDown;
    engine::Event<> onPressUp;
    PressTimeEvent onPressUpdate;

    // The listener of go, added when it has none; null for an absent node.
    static EventTriggerListener* Get(engine::Node* go);

    // Created on first read; reading one switches the matching drag forwarding off for good.
    PointerDragEvent& onPressBegin();
    PointerDragEvent& onPressEnd();
    PointerDragEvent& onPressMove();

    void OnPointerEnter(engine::PointerEventData& e) override;
    void OnPointerExit(engine::PointerEventData& e) override;
    void OnPointerDown(engine::PointerEventData& e) override;
    void OnPointerUp(engine::PointerEventData& e) override;
    void OnPointerClick(engine::PointerEventData& e) override;
    void OnDrop(engine::PointerEventData& e) override;
    void OnSelect(engine::BaseEventData& e) override;
    void OnUpdateSelected(engine::BaseEventData& e) override;
    void OnBeginDrag(engine::PointerEventData& e) override;
    void OnDrag(engine::PointerEventData& e) override;
    void OnEndDrag(engine::PointerEventData& e) override;

    // The current forwarding targets (null when none); tests read them.
    engine::Component* beginDragTarget() const { return m_beginDragHandler.Get(); }
    engine::Component* dragTarget() const { return m_dragHandler.Get(); }
    engine::Component* endDragTarget() const { return m_endDragHandler.Get(); }

protected:
    void Start() override;
    void Update() override;

private:
    // Looks the targets up again when the node has moved under another parent.
    void RefreshTargetsIfMoved();
    void FindDragTargets();

    bool m_pointerDown = false;
    bool m_pointerUp = false;
    float m_pressTime = 0;
    bool m_pressDownEventInvoke = false;
    std::unique_ptr<PointerDragEvent> m_pressBegin;
    std::unique_ptr<PointerDragEvent> m_pressEnd;
    std::unique_ptr<PointerDragEvent> m_pressMove;
    engine::Ref<engine::Component> m_beginDragHandler;
    engine::Ref<engine::Component> m_endDragHandler;
    engine::Ref<engine::Component> m_dragHandler;
    engine::Ref<engine::Node> m_targetsParent;
    bool m_targetsFound = false;
};

}  // namespace framework
