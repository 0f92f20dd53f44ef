/*
 * Turns the pointers that input code feeds in into UI events for the nodes under them. Once per
 * frame, before the components' Update, the current system copies the feed, raycasts each pointer
 * and sends hover, press, release and drag events, then ends the hover of pointers that went away
 * and updates the selected node. The feed and the list of enabled systems are shared by the whole
 * process, while pointer state belongs to each system, keyed by pointer id. Handlers may destroy
 * or switch off nearly anything, so nodes are held in Refs and the system checks itself after
 * sending. The end of the file runs trigger entries and registers both components for scenes.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/HookGuard.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/InputFeed.h"

namespace engine {

// ---- InputFeed

namespace {

// An id in `removed` keeps its entry in `pointers` until DropRemoved, so a pointer that leaves
// while pressed is still seen once as released.
struct FeedState {
    std::vector<InputFeed::Pointer> pointers;
    std::vector<int> removed;
};

FeedState& Feed() {
    static FeedState state;
    return state;
}

}  // namespace

void InputFeed::SetPointer(int id, Vector2 position, bool pressed) {
    FeedState& f = Feed();
    // A pointer fed again before its removal was processed is staying after all; left in
    // `removed`, its fresh entry would be dropped.
    std::erase(f.removed, id);
    for (Pointer& p : f.pointers)
        if (p.id == id) {
            p.position = position;
            p.pressed = pressed;
            return;
        }
    f.pointers.push_back({id, position, pressed});
}

// Only marks the pointer: it is released at its last position in the next Process, which then ends
// its hover and drops it. An unknown id does nothing.
void InputFeed::RemovePointer(int id) {
    FeedState& f = Feed();
    for (Pointer& p : f.pointers)
        if (p.id == id) {
            p.pressed = false;
            if (std::find(f.removed.begin(), f.removed.end(), id) == f.removed.end()) f.removed.push_back(id);
        }
}

// This is the live list, and feeding a new pointer may move its elements; copy it before running
// code that can feed input.
const std::vector<InputFeed::Pointer>& InputFeed::Pointers() { return Feed().pointers; }

void InputFeed::Clear() {
    Feed().pointers.clear();
    Feed().removed.clear();
}

// Process calls this last, after its cleanup loop has read `removed`.
void InputFeed::DropRemoved() {
    FeedState& f = Feed();
    for (int id : f.removed)
        std::erase_if(f.pointers, [id](const Pointer& p) { return p.id == id; });
    f.removed.clear();
}

// ---- EventSystem: which one is current

namespace {

// Allocated once and never freed, so a system destroyed during program exit can still take itself
// off the list.
std::vector<EventSystem*>& EnabledSystems() {
    static auto* systems = new std::vector<EventSystem*>;
    return *systems;
}

}  // namespace

// After OnDisable both steps do nothing: the system is off the list and frameHook_ is 0.
EventSystem::~EventSystem() {
    std::erase(EnabledSystems(), this);
    if (frameHook_) FrameLoop::RemoveHook(frameHook_);
}

// Switching off the current system hands over to the one enabled before it: enable A then B and B
// is current; disable B and A is again.
EventSystem* EventSystem::current() {
    auto& all = EnabledSystems();
    return all.empty() ? nullptr : all.back();
}

void EventSystem::OnEnable() {
    // Erasing first keeps each system on the list once and moves it to the end, which makes it
    // current.
    std::erase(EnabledSystems(), this);
    EnabledSystems().push_back(this);
    // Removed in OnDisable, which runs before the system goes.
    if (!frameHook_) frameHook_ = FrameLoop::AddHook(FramePhase::BeforeUpdate, [this] { Process(); });
}

void EventSystem::OnDisable() {
    std::erase(EnabledSystems(), this);
    if (frameHook_) FrameLoop::RemoveHook(std::exchange(frameHook_, 0));
    // A switched-off system forgets its pointers: presses and drags in progress end without events,
    // and the pointers count as new when it is switched on again. A handler may switch it off
    // while it routes an event; the data in use goes when the routing returns.
    if (processing_) {
        forgetPending_ = true;
        return;
    }
    pointers_.clear();
    wasPressed_.clear();
}

// The pointer leads into a map node: adding other pointers leaves it valid, but it dangles once
// this entry is erased.
const PointerEventData* EventSystem::GetPointer(int id) const {
    auto it = pointers_.find(id);
    return it == pointers_.end() ? nullptr : &it->second;
}

// ---- raycast targets

namespace {

// What a node hands down to its children: its world placement and whether raycasts still stop
// there.
struct WalkState {
    Vector3 position;
    Quaternion rotation;
    Vector3 scale = Vector3::One();
    bool blocks = true;
};

// Adds a node before its children, so a later target draws over an earlier one. A destroyed or
// inactive node cuts off its whole subtree.
void CollectFrom(Node& node, const WalkState& parent, bool isRoot, std::vector<EventSystem::Target>& out) {
    if (node.IsDestroyed() || !node.activeSelf()) return;
    WalkState here;
    if (isRoot) {
        here.position = node.localPosition();
        here.rotation = node.localRotation();
        here.scale = node.localScale();
    } else {
        // Scale applies first, then rotation, then the offset: under an unrotated parent at (100,
        // 50) with scale 2, a child at (10, 0) lands at (120, 50).
        here.position = parent.position + parent.rotation * Vector3::Scale(parent.scale, node.localPosition());
        here.rotation = parent.rotation * node.localRotation();
        here.scale = Vector3::Scale(parent.scale, node.localScale());
    }
    // An inherited false stays false unless an enabled group here ignores its parents; that
    // group's own switch then replaces everything gathered so far.
    here.blocks = parent.blocks;
    // GetComponent walks the node's list without allocating; most nodes have no group at all.
    if (node.GetComponent<CanvasGroup>())
        for (CanvasGroup* g : node.GetComponents<CanvasGroup>())
            if (g->enabled())
                here.blocks = g->ignoreParentGroups() ? g->blocksRaycasts() : here.blocks && g->blocksRaycasts();
    Graphic* graphic = node.GetComponent<Graphic>();
    if (graphic && !(graphic->raycastTarget() && graphic->enabled())) {
        // The first graphic found can't be hit, so take the first one on the node that can. A node
        // adds at most one target.
        graphic = nullptr;
        for (Graphic* g : node.GetComponents<Graphic>())
            if (g->raycastTarget() && g->enabled()) {
                graphic = g;
                break;
            }
    }
    if (graphic && here.blocks)
        if (RectPlacement* rect = node.GetComponent<RectPlacement>()) {
            // Forward map of the node's x and y axes into the screen plane; the target keeps its inverse.
            Vector3 ex = here.rotation * Vector3{here.scale.x, 0, 0};
            Vector3 ey = here.rotation * Vector3{0, here.scale.y, 0};
            // A zero scale, or a turn that puts the rectangle edge-on, gives 0. Such a map has no
            // inverse, so the node is no target, but its children are still walked.
            float det = ex.x * ey.y - ey.x * ex.y;
            if (det != 0 && std::isfinite(det)) {
                EventSystem::Target t;
                t.graphic = graphic;
                t.node = &node;
                t.origin = {here.position.x, here.position.y};
                // Inverse of the 2x2 matrix whose columns are ex and ey. Unrotated with scale (2,
                // 4), det is 8, m00 is 4/8 = 0.5 and m11 is 2/8 = 0.25.
                t.m00 = ey.y / det;
                t.m01 = -ey.x / det;
                t.m10 = -ex.y / det;
                t.m11 = ex.x / det;
                t.rect = rect->rect();
                out.push_back(std::move(t));
            }
        }
    for (auto& child : node.children()) CollectFrom(*child, here, false, out);
}

}  // namespace

// Rebuilds targets_ and bounds_ together; Raycast relies on both using the same index.
void EventSystem::CollectTargets() {
    targets_.clear();
    WalkState top;
    for (Scene* scene : {&SceneManager::Active(), &SceneManager::Kept()})
        for (Node* root : scene->GetRootNodes()) CollectFrom(*root, top, true, targets_);
    bounds_.clear();
    bounds_.reserve(targets_.size());
    for (const Target& t : targets_) {
        // The inverse map's inverse gives the corners back in world space.
        float det = t.m00 * t.m11 - t.m01 * t.m10;
        // With m00 = 0.5 and m11 = 0.25, det is 0.125, so f00 = 0.25/0.125 = 2 and f11 = 4: the
        // original scale.
        float f00 = t.m11 / det, f01 = -t.m01 / det, f10 = -t.m10 / det, f11 = t.m00 / det;
        float xs[2] = {t.rect.x, t.rect.xMax()}, ys[2] = {t.rect.y, t.rect.yMax()};
        // The smallest and largest of the four corners make an upright box. For a turned rectangle
        // it is larger than the rectangle, so being inside it is not yet a hit.
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (float lx : xs)
            for (float ly : ys) {
                float wx = t.origin.x + f00 * lx + f01 * ly, wy = t.origin.y + f10 * lx + f11 * ly;
                x0 = std::min(x0, wx), x1 = std::max(x1, wx), y0 = std::min(y0, wy), y1 = std::max(y1, wy);
            }
        bounds_.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    // Marks the lists as current for this frame. The field starts at the largest value, so the
    // first raycast collects.
    targetsFrame_ = Time::frameCount();
}

Graphic* EventSystem::Raycast(Vector2 p) {
    // Collected on the first raycast of a frame: a frame without pointers collects nothing.
    if (targetsFrame_ != Time::frameCount()) CollectTargets();
    // Runs from the last drawn to the first, so the first hit is the topmost. Testing before the
    // decrement ends the unsigned loop at 0.
    for (std::size_t i = bounds_.size(); i-- > 0;) {
        const Rect& b = bounds_[i];
        if (p.x < b.x || p.x > b.x + b.width || p.y < b.y || p.y > b.y + b.height) continue;
        const Target& t = targets_[i];
        float dx = p.x - t.origin.x, dy = p.y - t.origin.y;
        // Exact test in the node's own space, edges included. With origin (100, 100) and scale 2,
        // the point (180, 100) becomes local (40, 0), inside a rectangle from -50 to 50.
        float lx = t.m00 * dx + t.m01 * dy, ly = t.m10 * dx + t.m11 * dy;
        if (lx < t.rect.x || lx > t.rect.x + t.rect.width || ly < t.rect.y || ly > t.rect.y + t.rect.height) continue;
        // Destroyed or switched off since the targets were collected: look further down.
        Graphic* g = t.graphic.Get();
        if (g && g->isActiveAndEnabled() && g->raycastTarget()) return g;
    }
    return nullptr;
}

// ---- selection

void EventSystem::SetSelectedGameObject(Node* node) {
    // Selecting the selected node again sends nothing, but a match counts only while the old
    // reference still resolves.
    if (selected_ == node && (node == nullptr || selected_.Get())) return;
    BaseEventData data;
    if (Node* old = selected_.Get()) {
        // Cleared before the event, so deselect handlers find nothing selected and clearing the
        // selection from one of them returns at once.
        selected_.Reset();
        Execute<IDeselectHandler>(old, data, &IDeselectHandler::OnDeselect);
    }
    // Set before the event, so select handlers already see the node as selected.
    selected_ = node;
    if (node) Execute<ISelectHandler>(node, data, &ISelectHandler::OnSelect);
}

void EventSystem::SendUpdateSelected() {
    if (Node* node = selected_.Get()) {
        BaseEventData data;
        Execute<IUpdateSelectedHandler>(node, data, &IUpdateSelectedHandler::OnUpdateSelected);
    }
}

// ---- processing

void EventSystem::LogHandlerFailure(const Component& where) {
    Log::Error("EventSystem: a handler on '" + where.name() + "' failed: " + detail::DescribeActiveException());
}

void EventSystem::Process() {
    // A handler asking for input to be processed at once would reuse the pointer data that the
    // routing in progress holds: that input waits for the next frame instead.
    if (current() != this || processing_) return;
    // Handlers may destroy anything, this system included; memory stays until the scope ends.
    detail::ScriptScope scope;
    // Resets the flag on every way out, early returns included, and does the clearing that
    // OnDisable put off. Declared after `scope`, it is destroyed first, while the system's memory
    // is still held even if a handler destroyed the system.
    struct Processing {
        EventSystem& system;
        explicit Processing(EventSystem& s) : system(s) { system.processing_ = true; }
        ~Processing() {
            system.processing_ = false;
            if (std::exchange(system.forgetPending_, false)) {
                system.pointers_.clear();
                system.wasPressed_.clear();
            }
        }
    } processing(*this);
    Ref<Component> self(this);
    // A copy: handlers may feed input while they run. Kept between frames so it allocates once.
    feedScratch_.assign(InputFeed::Pointers().begin(), InputFeed::Pointers().end());
    for (const InputFeed::Pointer& in : feedScratch_) {
        auto [it, isNew] = pointers_.try_emplace(in.id);
        PointerEventData& p = it->second;
        // Starting at its own position gives a new pointer a delta of 0 instead of a jump from the
        // origin.
        if (isNew) {
            p.pointerId = in.id;
            p.position = in.position;
        }
        p.delta = in.position - p.position;
        p.position = in.position;
        p.used = false;
        // A new id reads as false here, so a touch that arrives already pressed counts as a press
        // in this frame.
        bool was = wasPressed_[in.id];
        wasPressed_[in.id] = in.pressed;
        ProcessPointer(p, in.pressed, was);
        if (!self || forgetPending_) return;  // a handler destroyed or switched off the event system
    }
    // Pointers that went away: their hover ends.
    for (auto it = pointers_.begin(); it != pointers_.end();) {
        bool present = std::any_of(InputFeed::Pointers().begin(), InputFeed::Pointers().end(),
                                   [&](const InputFeed::Pointer& in) { return in.id == it->first; });
        // A pointer is gone when it was marked removed or is no longer in the feed at all, as
        // after Clear.
        bool removed = std::find(Feed().removed.begin(), Feed().removed.end(), it->first) != Feed().removed.end();
        if (present && !removed) {
            ++it;
            continue;
        }
        // The entry is erased before the exit events go out, so the loop holds no iterator to it
        // while handlers run; they get this copy.
        PointerEventData gone = it->second;
        wasPressed_.erase(it->first);
        it = pointers_.erase(it);
        // With no new node, every node from the hovered one up to its root gets an exit.
        HandleHover(gone, nullptr);
        if (!self || forgetPending_) return;
    }
    InputFeed::DropRemoved();
    SendUpdateSelected();
}

void EventSystem::ProcessPointer(PointerEventData& p, bool pressed, bool wasPressed) {
    Ref<Component> self(this);
    Graphic* g = Raycast(p.position);
    Ref<Node> hit = g ? g->node() : nullptr;
    p.pointerCurrentRaycast = hit;
    // True once a handler has destroyed or switched off the system. It is asked after each step
    // that sends events, so the remaining events of this pointer are dropped.
    auto stopped = [&] { return !self || forgetPending_; };
    if (pressed && !wasPressed) {
        // A touch lands and presses in the same frame: the pointer enters what it touched
        // before it presses it, so a handler sees enter, then down.
        HandleHover(p, hit.Get());
        if (stopped()) return;
        Press(p, hit.Get());
    }
    if (stopped()) return;
    if (!pressed && wasPressed) Release(p, hit.Get());
    if (stopped()) return;
    // After a press this usually finds the same node and returns. After a release, up and click go
    // out before the pointer enters or leaves anything.
    HandleHover(p, hit.Get());
    if (stopped()) return;
    if (pressed) ProcessDrag(p);
}

// Sends exits and enters only for the part of the hierarchy that changed. Moving from button A to
// button B in one panel exits A and enters B, and the panel hears nothing.
void EventSystem::HandleHover(PointerEventData& p, Node* hit) {
    Node* old = p.pointerEnter.Get();
    if (old == hit) return;
    // The deepest node on both chains; the nodes above it stay entered.
    Node* common = nullptr;
    for (Node* a = old; a && !common; a = a->parent())
        if (hit && hit->IsChildOf(a)) common = a;
    // Both chains are gathered before any event is sent, because handlers may move or destroy
    // nodes on the way up.
    std::vector<Ref<Node>> exits, enters;
    for (Node* n = old; n && n != common; n = n->parent()) exits.emplace_back(n);
    for (Node* n = hit; n && n != common; n = n->parent()) enters.emplace_back(n);
    p.pointerEnter = hit;
    // Exits run from the deepest node upward, enters from the outermost downward.
    for (auto& n : exits) Execute<IPointerExitHandler>(n.Get(), p, &IPointerExitHandler::OnPointerExit);
    for (auto it = enters.rbegin(); it != enters.rend(); ++it)
        Execute<IPointerEnterHandler>(it->Get(), p, &IPointerEnterHandler::OnPointerEnter);
}

void EventSystem::Press(PointerEventData& p, Node* hitNode) {
    Ref<Node> hit = hitNode;
    p.eligibleForClick = true;
    p.delta = {};
    p.dragging = false;
    p.pressPosition = p.position;
    // Pressing elsewhere moves the selection to the nearest selectable at the pointer.
    Node* selectable = GetEventHandler<ISelectHandler>(hit.Get());
    // Pressing where no select handler is found gives null and clears the selection.
    if (selectable != selected_.Get()) SetSelectedGameObject(selectable);

    Node* pressed = ExecuteHierarchy<IPointerDownHandler>(hit.Get(), p, &IPointerDownHandler::OnPointerDown);
    // With no down handler the nearest click handler takes the press, since Release clicks only
    // the node that took it.
    if (!pressed) pressed = GetEventHandler<IPointerClickHandler>(hit.Get());
    float now = static_cast<float>(Time::unscaledTime());
    // Counts quick presses on one node: presses at 5.0 and 5.2 s are 0.2 s apart and give 2, and
    // another at 5.6 s starts again at 1.
    if (pressed && p.lastPress == pressed && now - p.clickTime < 0.3f)
        ++p.clickCount;
    else
        p.clickCount = 1;
    p.clickTime = now;
    // These fields are filled in after the down event, so a down handler still reads the previous
    // click count and time.
    p.pointerPress = pressed;
    p.rawPointerPress = hit;
    p.lastPress = pressed;
    // The drag may belong to another node than the press: a button inside a draggable list takes
    // the press while the list takes the drag.
    p.pointerDrag = GetEventHandler<IDragHandler>(hit.Get());
    if (Node* drag = p.pointerDrag.Get())
        Execute<IInitializePotentialDragHandler>(drag, p, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
}

// Sends up first, then either a click or a drop, then the end of the drag. The press and drag
// fields are cleared only after the events that need them.
void EventSystem::Release(PointerEventData& p, Node* hitNode) {
    Ref<Node> hit = hitNode;
    Ref<Node> pressed = p.pointerPress;
    Execute<IPointerUpHandler>(pressed.Get(), p, &IPointerUpHandler::OnPointerUp);
    // Looked up from the node now under the pointer: a click needs press and release to lead to
    // the same node, so letting go elsewhere sends none.
    Node* clickHandler = GetEventHandler<IPointerClickHandler>(hit.Get());
    if (pressed.Get() && pressed.Get() == clickHandler && p.eligibleForClick)
        Execute<IPointerClickHandler>(pressed.Get(), p, &IPointerClickHandler::OnPointerClick);
    else if (p.pointerDrag.Get() && p.dragging)
        ExecuteHierarchy<IDropHandler>(hit.Get(), p, &IDropHandler::OnDrop);
    p.eligibleForClick = false;
    p.pointerPress.Reset();
    p.rawPointerPress.Reset();
    // A drag that never passed the threshold sent no begin, so it gets no end either.
    if (Node* drag = p.pointerDrag.Get(); drag && p.dragging)
        Execute<IEndDragHandler>(drag, p, &IEndDragHandler::OnEndDrag);
    p.dragging = false;
    p.pointerDrag.Reset();
}

void EventSystem::ProcessDrag(PointerEventData& p) {
    Node* drag = p.pointerDrag.Get();
    if (!drag) return;
    if (!p.dragging) {
        float dx = p.position.x - p.pressPosition.x, dy = p.position.y - p.pressPosition.y;
        // Compares squares and so needs no root. With a threshold of 10, a move of (6, 8) gives
        // 100 and begins the drag, while (6, 7) gives 85 and waits.
        if (dx * dx + dy * dy < pixelDragThreshold * pixelDragThreshold) return;
        Execute<IBeginDragHandler>(drag, p, &IBeginDragHandler::OnBeginDrag);
        p.dragging = true;
    }
    // The pressed node loses the press when something else takes the drag: it gets its up and no click.
    if (Node* pressed = p.pointerPress.Get(); pressed && pressed != p.pointerDrag.Get()) {
        Execute<IPointerUpHandler>(pressed, p, &IPointerUpHandler::OnPointerUp);
        p.eligibleForClick = false;
        p.pointerPress.Reset();
        p.rawPointerPress.Reset();
    }
    // A pointer held still sends no drag event. The drag node is read again because the handlers
    // above may have destroyed it.
    if (p.delta != Vector2{})
        if (Node* d = p.pointerDrag.Get()) Execute<IDragHandler>(d, p, &IDragHandler::OnDrag);
}

// ---- EventTrigger

Event<BaseEventData&>& EventTrigger::AddEntry(EventTriggerType type) {
    // The returned reference points into the vector, so adding another entry can invalidate it;
    // attach listeners before the next call.
    triggers.push_back(Entry{type, {}});
    return triggers.back().callback;
}

void EventTrigger::Run(EventTriggerType type, BaseEventData& e) {
    Ref<Component> self(this);
    // An index with the size checked each round allows callbacks to add or remove entries; an
    // entry appended for the same type meanwhile also runs. `self` ends the loop if a callback
    // destroys the trigger.
    for (std::size_t i = 0; self && i < triggers.size(); ++i)
        if (triggers[i].eventID == type) {
            Event<BaseEventData&> callback = triggers[i].callback;  // entries may change while it runs
            callback.Invoke(e);
        }
}

namespace {
const ComponentRegistration kEventSystem =
    ComponentRegistry::Register<EventSystem>("EventSystem").Field("pixelDragThreshold", &EventSystem::pixelDragThreshold);
// Entries as a scene writes them: [{"eventID": "PointerClick" (or its number), "callback": [LISTENER...]}].
bool TriggersFromJson(EventTrigger* trigger, const nlohmann::json& j, SceneListenerBinder& binder) {
    // With a null trigger the JSON is checked but no entry is added. With a real one, entries
    // before a bad one have already been added when this returns false.
    if (!j.is_array()) return false;
    for (const auto& entry : j) {
        if (!entry.is_object()) return false;
        // Unknown keys are refused, so a misspelt "callback" fails instead of giving an entry
        // without listeners.
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (it.key() != "eventID" && it.key() != "callback") return false;
        EventTriggerType type{};
        auto id = entry.find("eventID");
        if (id == entry.end() || !FieldFromJson(*id, type)) return false;
        // An event id given as a number may lie outside the enum: 0 to 16 are valid, 17 is
        // refused.
        if (type < EventTriggerType::PointerEnter || type > EventTriggerType::Cancel) return false;
        auto callback = entry.find("callback");
        Event<BaseEventData&>* event = trigger ? &trigger->AddEntry(type) : nullptr;
        if (callback != entry.end() && !AddSceneListeners(event, *callback, binder)) return false;
    }
    return true;
}

// The lambda registers the enum's names and the component in one initializer, names first.
const ComponentRegistration kEventTrigger = [] {
    using T = EventTriggerType;
    RegisterEnum<T>({{T::PointerEnter, "PointerEnter"}, {T::PointerExit, "PointerExit"}, {T::PointerDown, "PointerDown"},
                     {T::PointerUp, "PointerUp"}, {T::PointerClick, "PointerClick"}, {T::Drag, "Drag"}, {T::Drop, "Drop"},
                     {T::Scroll, "Scroll"}, {T::UpdateSelected, "UpdateSelected"}, {T::Select, "Select"},
                     {T::Deselect, "Deselect"}, {T::Move, "Move"}, {T::InitializePotentialDrag, "InitializePotentialDrag"},
                     {T::BeginDrag, "BeginDrag"}, {T::EndDrag, "EndDrag"}, {T::Submit, "Submit"}, {T::Cancel, "Cancel"}});
    return ComponentRegistry::Register<EventTrigger>("EventTrigger").ListenerField("triggers", TriggersFromJson);
}();
}  // namespace

}  // namespace engine
