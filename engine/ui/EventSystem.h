#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputFeed.h"

namespace engine {

// The input event system: once per frame, while it is enabled, it reads the pointers of the
// InputFeed, finds the topmost raycast target under each one and sends the pointer events
// (enter, exit, down, up, click, drop, select, update-selected, drag begin, drag, drag end) to
// the nearest handler at or above the node hit. One system is current at a time: the one
// enabled last.
//
// Drawing order is hierarchy order: roots in scene order (the kept scene after the active one),
// each node before its children, children in order. A graphic hits when it is a raycast target,
// active and enabled, on a UI node whose rectangle holds the point, and no group above it turns
// raycasts off.
class TOMEVA_API EventSystem : public Component {
public:
    ~EventSystem() override;
    static EventSystem* current();

    // Distance in pixels a pressed pointer must move before a drag begins.
    float pixelDragThreshold = 10;

    Node* currentSelectedGameObject() const { return selected_.Get(); }
    // Selects a node (deselecting the previous one), sending the select events.
    void SetSelectedGameObject(Node* node);

    // The raycast targets in drawing order, collected on the first raycast of each frame.
    struct Target {
        Ref<Graphic> graphic;
        Node* node = nullptr;
        // World to local: the node's local point is inverse * (p - origin).
        Vector2 origin;
        float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
        Rect rect;
    };
    // Collects the raycast targets now (later raycasts of this frame use them).
    void CollectTargets();
    // The topmost target under `screen`, or null. A graphic destroyed or switched off since the
    // collection is passed over.
    Graphic* Raycast(Vector2 screen);

    // The pointer state of `id`, or null (tests and the listener read it).
    const PointerEventData* GetPointer(int id) const;

    // Processes one frame of input now. The current system does this every frame before the
    // components' Update, so scripts see this frame's presses and releases in their Update.
    // Called from a handler while it routes an event, it does nothing (the next frame does it).
    void Process();

    // Sends an event to the nearest handler of type H at or above `node`. Returns the node that
    // handled it, or null.
    template <class H, class E>
    static Node* ExecuteHierarchy(Node* node, E& data, void (H::*method)(E&)) {
        Node* handler = GetEventHandler<H>(node);
        if (handler) Execute<H>(handler, data, method);
        return handler;
    }
    // Sends an event to every handler of type H on `node` (not its ancestors). True if any.
    template <class H, class E>
    static bool Execute(Node* node, E& data, void (H::*method)(E&)) {
        if (!node || node->IsDestroyed()) return false;
        std::vector<Ref<Component>> handlers;
        for (Component* c : node->GetAllComponents())
            if (dynamic_cast<H*>(c) && c->isActiveAndEnabled()) handlers.emplace_back(c);
        for (auto& ref : handlers)
            if (Component* c = ref.Get())
                if (c->isActiveAndEnabled()) {
                    // One failing handler is logged and does not keep the others from the event.
                    try {
                        (dynamic_cast<H*>(c)->*method)(data);
                    } catch (...) {
                        LogHandlerFailure(*c);
                    }
                }
        return !handlers.empty();
    }
    // The nearest node at or above `node` with an active, enabled handler of type H.
    template <class H>
    static Node* GetEventHandler(Node* node) {
        for (Node* n = node; n; n = n->parent())
            if (!n->IsDestroyed())
                for (Component* c : n->GetAllComponents())
                    if (dynamic_cast<H*>(c) && c->isActiveAndEnabled()) return n;
        return nullptr;
    }

    // Writes the exception being handled, thrown by a handler on `where`, to the error log.
    static void LogHandlerFailure(const Component& where);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void ProcessPointer(PointerEventData& p, bool pressed, bool wasPressed);
    void HandleHover(PointerEventData& p, Node* hit);
    void Press(PointerEventData& p, Node* hit);
    void Release(PointerEventData& p, Node* hit);
    void ProcessDrag(PointerEventData& p);
    void SendUpdateSelected();

    std::map<int, PointerEventData> pointers_;
    std::map<int, bool> wasPressed_;
    Ref<Node> selected_;
    std::vector<Target> targets_;
    std::vector<Rect> bounds_;  // world bounds of targets_[i]: the cheap first test of a raycast
    std::vector<InputFeed::Pointer> feedScratch_;
    std::uint64_t targetsFrame_ = ~std::uint64_t{0};
    std::uint64_t frameHook_ = 0;
    bool processing_ = false;    // Process is running: the pointer data is in use
    bool forgetPending_ = false;  // switched off meanwhile: forget the pointers when it returns
};

}  // namespace engine
