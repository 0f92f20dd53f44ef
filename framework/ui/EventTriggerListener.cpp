/*
 * Invokes plain events for the pointer callbacks of a node and then hands each callback to the
 * base event trigger. Pointer down and up only set the press state; Update measures the time
 * between them and raises the long-press events. Each drag callback goes either to the listener's
 * own event, once that has been created, or to a handler found among the ancestors. Those targets
 * are looked up again when the node's place in the tree no longer fits them. Listeners may destroy
 * the component, so a Ref to itself is checked before its members are used after an event.
 */
#include "framework/ui/EventTriggerListener.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Time.h"

namespace framework {

using engine::Component;
using engine::PointerEventData;

namespace {

// The names given here tie stored data to the members. The three drag events are not among them,
// as they exist only after their accessor is called.
const engine::ComponentRegistration kRegistration =
    engine::ComponentRegistry::Register<EventTriggerListener, engine::EventTrigger>("EventTriggerListener")
        .Field("threshold", &EventTriggerListener::threshold)
        .Listeners("onClick", &EventTriggerListener::onClick)
        .Listeners("onDrop", &EventTriggerListener::onDrop)
        .Listeners("onDown", &EventTriggerListener::onDown)
        .Listeners("onEnter", &EventTriggerListener::onEnter)
        .Listeners("onExit", &EventTriggerListener::onExit)
        .Listeners("onUp", &EventTriggerListener::onUp)
        .Listeners("onSelect", &EventTriggerListener::onSelect)
        .Listeners("onUpdateSelect", &EventTriggerListener::onUpdateSelect)
        .Listeners("onPressDown", &EventTriggerListener::onPressDown)
        .Listeners("onPressUp", &EventTriggerListener::onPressUp)
        .Listeners("onPressUpdate", &EventTriggerListener::onPressUpdate);

template <class H>
Component* FirstInParents(engine::Node& node) {
    // The search starts at the parent, so the listener never finds itself, and the nearest
    // ancestor wins.
    for (engine::Node* n = node.parent(); n; n = n->parent())
        for (Component* c : n->GetAllComponents())
            if (dynamic_cast<H*>(c)) return c;
    return nullptr;
}

template <class H>
int CountOn(engine::Node& node) {
    // The listener handles drags itself and is counted too, so a result above 1 means that another
    // component on the node does as well.
    int count = 0;
    for (Component* c : node.GetAllComponents())
        if (dynamic_cast<H*>(c)) ++count;
    return count;
}

// Calls the handler of kind H that `target` holds, when it is still there.
template <class H>
void Forward(const engine::Ref<Component>& target, PointerEventData& e, void (H::*method)(PointerEventData&)) {
    if (Component* c = target.Get())
        if (auto* h = dynamic_cast<H*>(c)) (h->*method)(e);
}

}  // namespace

EventTriggerListener* EventTriggerListener::Get(engine::Node* go) {
    if (!go || go->IsDestroyed()) return nullptr;
    // Looking first keeps repeated calls on one listener, so events added by different callers end
    // up in the same place.
    if (auto* listener = go->GetComponent<EventTriggerListener>()) return listener;
    return go->AddComponent<EventTriggerListener>();
}

// The existence of the event is the switch: OnBeginDrag tests the pointer, not whether anyone
// listens, so calling this without adding a listener already stops the forwarding. The event is
// never reset, so the reference stays valid as long as the component.
PointerDragEvent& EventTriggerListener::onPressBegin() {
    if (!m_pressBegin) m_pressBegin = std::make_unique<PointerDragEvent>();
    return *m_pressBegin;
}
// Each drag phase switches on its own: calling only this one leaves begin and move forwarded.
PointerDragEvent& EventTriggerListener::onPressEnd() {
    if (!m_pressEnd) m_pressEnd = std::make_unique<PointerDragEvent>();
    return *m_pressEnd;
}
PointerDragEvent& EventTriggerListener::onPressMove() {
    if (!m_pressMove) m_pressMove = std::make_unique<PointerDragEvent>();
    return *m_pressMove;
}

// ---- pointer callbacks: own work, then the trigger's entries (unless the work destroyed us)

void EventTriggerListener::OnPointerEnter(PointerEventData& e) {
    engine::Ref<Component> self(this);
    onEnter.Invoke();
    if (self) EventTrigger::OnPointerEnter(e);
}

void EventTriggerListener::OnPointerExit(PointerEventData& e) {
    engine::Ref<Component> self(this);
    onExit.Invoke();
    if (self) EventTrigger::OnPointerExit(e);
}

void EventTriggerListener::OnPointerDown(PointerEventData& e) {
    engine::Ref<Component> self(this);
    onDown.Invoke();
    if (!self) return;
    // Starts a new press from zero. Nothing sets m_pointerDown back to false; m_pointerUp is what
    // ends a press for Update.
    m_pressDownEventInvoke = false;
    m_pointerDown = true;
    m_pointerUp = false;
    m_pressTime = 0;
    EventTrigger::OnPointerDown(e);
}

void EventTriggerListener::OnPointerUp(PointerEventData& e) {
    engine::Ref<Component> self(this);
    // Only a press that reached the threshold gets onPressUp, and it comes before onUp.
    if (m_pressDownEventInvoke) onPressUp.Invoke();
    if (!self) return;
    onUp.Invoke();
    if (!self) return;
    m_pointerUp = true;
    m_pressTime = 0;
    EventTrigger::OnPointerUp(e);
}

void EventTriggerListener::OnPointerClick(PointerEventData& e) {
    engine::Ref<Component> self(this);
    // The long-press state is not consulted, so a click delivered after a long press still invokes
    // onClick.
    onClick.Invoke();
    if (self) EventTrigger::OnPointerClick(e);
}

void EventTriggerListener::OnDrop(PointerEventData& e) {
    engine::Ref<Component> self(this);
    onDrop.Invoke();
    if (self) EventTrigger::OnDrop(e);
}

void EventTriggerListener::OnSelect(engine::BaseEventData& e) {
    engine::Ref<Component> self(this);
    onSelect.Invoke();
    if (self) EventTrigger::OnSelect(e);
}

void EventTriggerListener::OnUpdateSelected(engine::BaseEventData& e) {
    engine::Ref<Component> self(this);
    onUpdateSelect.Invoke();
    if (self) EventTrigger::OnUpdateSelected(e);
}

void EventTriggerListener::OnBeginDrag(PointerEventData& e) {
    engine::Ref<Component> self(this);
    // The targets must be current before forwarding, since the node may have moved since the last
    // Update.
    RefreshTargetsIfMoved();
    if (m_pressBegin)
        m_pressBegin->Invoke(e);
    else
        Forward<engine::IBeginDragHandler>(m_beginDragHandler, e, &engine::IBeginDragHandler::OnBeginDrag);
    if (self) EventTrigger::OnBeginDrag(e);
}

void EventTriggerListener::OnDrag(PointerEventData& e) {
    engine::Ref<Component> self(this);
    RefreshTargetsIfMoved();
    if (m_pressMove)
        m_pressMove->Invoke(e);
    else
        Forward<engine::IDragHandler>(m_dragHandler, e, &engine::IDragHandler::OnDrag);
    if (self) EventTrigger::OnDrag(e);
}

void EventTriggerListener::OnEndDrag(PointerEventData& e) {
    engine::Ref<Component> self(this);
    RefreshTargetsIfMoved();
    if (m_pressEnd)
        m_pressEnd->Invoke(e);
    else
        Forward<engine::IEndDragHandler>(m_endDragHandler, e, &engine::IEndDragHandler::OnEndDrag);
    if (self) EventTrigger::OnEndDrag(e);
}

// ---- frame tick: the long press

void EventTriggerListener::Start() { FindDragTargets(); }

void EventTriggerListener::Update() {
    RefreshTargetsIfMoved();
    if (!m_pointerDown || m_pointerUp) return;
    m_pressTime += engine::Time::deltaTime();
    // With the threshold 0.5 and frames of 0.2 seconds, the sums 0.2 and 0.4 return here; at 0.6
    // onPressDown fires and onPressUpdate gets about 0.1.
    if (m_pressTime - threshold < 0) return;
    engine::Ref<Component> self(this);
    if (!m_pressDownEventInvoke) {
        onPressDown.Invoke();
        if (!self) return;
        // Keeps onPressDown to once per press and tells OnPointerUp that a long press took place.
        m_pressDownEventInvoke = true;
    }
    onPressUpdate.Invoke(m_pressTime - threshold);
}

// ---- drag forwarding targets

void EventTriggerListener::RefreshTargetsIfMoved() {
    // A drag may come before Start (input is read early in a frame): find the targets then.
    if (!m_targetsFound || !(m_targetsParent == engine::Ref<engine::Node>(GetNode().parent()))) return FindDragTargets();
    // A target moved from above this node to below it (its parent stayed) would forward back to
    // us and round again: it is no target any more.
    engine::Node& node = GetNode();
    // This also catches a change higher up: if the target sits on the grandparent and the parent
    // is moved out of it, the parent is unchanged but IsChildOf fails, so the search runs again. A
    // destroyed target is skipped.
    for (const engine::Ref<Component>* target : {&m_beginDragHandler, &m_endDragHandler, &m_dragHandler})
        if (Component* c = target->Get(); c && (c->node() == &node || !node.IsChildOf(c->node()))) return FindDragTargets();
}

void EventTriggerListener::FindDragTargets() {
    engine::Node& node = GetNode();
    // Set even when no handler is found, so that a node without one is not searched again in each
    // Update.
    m_targetsFound = true;
    m_targetsParent = node.parent();
    // Cleared first, so the early return below leaves no old target behind.
    m_beginDragHandler.Reset();
    m_endDragHandler.Reset();
    m_dragHandler.Reset();
    // Another drag handler on this node takes the drags: pass nothing on.
    if (CountOn<engine::IBeginDragHandler>(node) > 1 || CountOn<engine::IEndDragHandler>(node) > 1 ||
        CountOn<engine::IDragHandler>(node) > 1)
        return;
    // The three searches are independent and may end at different ancestors. An ancestor that is
    // itself an EventTriggerListener also matches and passes the drag on by its own rules.
    m_beginDragHandler = FirstInParents<engine::IBeginDragHandler>(node);
    m_endDragHandler = FirstInParents<engine::IEndDragHandler>(node);
    m_dragHandler = FirstInParents<engine::IDragHandler>(node);
}

}  // namespace framework
