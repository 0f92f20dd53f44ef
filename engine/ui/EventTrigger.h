#pragma once
#include <vector>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/ui/EventData.h"

namespace engine {

enum class EventTriggerType {
    PointerEnter, PointerExit, PointerDown, PointerUp, PointerClick, Drag, Drop, Scroll,
    UpdateSelected, Select, Deselect, Move, InitializePotentialDrag, BeginDrag, EndDrag, Submit, Cancel
};

// The engine's event trigger: a list of entries, each an event type and the listeners to run
// for it (set in the scene or at run time). It handles every pointer event and runs the entries
// of the event's type in order. Subclasses override the callbacks and call the base to keep the
// entries running.
class TOMEVA_API EventTrigger : public Component,
                                public IPointerEnterHandler, public IPointerExitHandler,
                                public IPointerDownHandler, public IPointerUpHandler,
                                public IPointerClickHandler, public IDropHandler, public ISelectHandler,
                                public IDeselectHandler, public IUpdateSelectedHandler,
                                public IInitializePotentialDragHandler, public IBeginDragHandler,
                                public IDragHandler, public IEndDragHandler {
public:
    struct Entry {
        EventTriggerType eventID = EventTriggerType::PointerClick;
        Event<BaseEventData&> callback;
    };
    std::vector<Entry> triggers;

    // Adds an entry for `type` and returns its event.
    Event<BaseEventData&>& AddEntry(EventTriggerType type);

    void OnPointerEnter(PointerEventData& e) override { Run(EventTriggerType::PointerEnter, e); }
    void OnPointerExit(PointerEventData& e) override { Run(EventTriggerType::PointerExit, e); }
    void OnPointerDown(PointerEventData& e) override { Run(EventTriggerType::PointerDown, e); }
    void OnPointerUp(PointerEventData& e) override { Run(EventTriggerType::PointerUp, e); }
    void OnPointerClick(PointerEventData& e) override { Run(EventTriggerType::PointerClick, e); }
    void OnDrop(PointerEventData& e) override { Run(EventTriggerType::Drop, e); }
    void OnSelect(BaseEventData& e) override { Run(EventTriggerType::Select, e); }
    void OnDeselect(BaseEventData& e) override { Run(EventTriggerType::Deselect, e); }
    void OnUpdateSelected(BaseEventData& e) override { Run(EventTriggerType::UpdateSelected, e); }
    void OnInitializePotentialDrag(PointerEventData& e) override { Run(EventTriggerType::InitializePotentialDrag, e); }
    void OnBeginDrag(PointerEventData& e) override { Run(EventTriggerType::BeginDrag, e); }
    void OnDrag(PointerEventData& e) override { Run(EventTriggerType::Drag, e); }
    void OnEndDrag(PointerEventData& e) override { Run(EventTriggerType::EndDrag, e); }

private:
    void Run(EventTriggerType type, BaseEventData& e);
};

}  // namespace engine
