/*
 * Re-parents or clones nodes, then copies, moves, switches or destroys whole sets of direct
 * children, and builds UI nodes on top of the same placement code. The public placement calls
 * first turn away an absent node and a move that would close a cycle, then attach the node or a
 * clone, and finish with the name and any local values or sibling index. Most bulk calls walk a
 * snapshot of weak references and look each child up again before touching it. The active-state
 * mask is a pair of calls: saving and restoring must see the same child order, exclusions and
 * active value.
 */
#include "framework/util/ExtendMethodsCore_Nodes.h"

#include <any>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "engine/text/Utf.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/ExtendMethodsCore_Collections.h"
#include "framework/util/ExtendMethodsCore_Hierarchy.h"
#include "framework/util/ExtendMethodsCore_Text.h"

namespace framework::ExtendMethodsCore {

using engine::Node;
using engine::Vector3;

namespace {

bool Exists(const engine::Object* o) { return detail::Exists(o); }

// Moving `node` under `parent` would make a cycle.
bool WouldCycle(const Node* node, const Node* parent) { return parent && parent != node && parent->IsChildOf(node); }

// Needs copy to be attached already, since its local scale is worked out per axis from its current
// parent: a source world scale of 2 under a parent of world scale 4 gives 0.5. A parent axis of
// scale 0 yields 0 instead of a division by zero.
void KeepWorldOf(Node& copy, const Node& source) {
    copy.SetPosition(source.position());
    copy.SetRotation(source.rotation());
    Vector3 ws = source.lossyScale();
    Vector3 ps = copy.parent() ? copy.parent()->lossyScale() : Vector3::One();
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    copy.SetLocalScale({div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)});
}

// A copy directly under parent: local values kept, or the world placement with worldStays.
// Without a parent the copy lands at the top, where keeping the world placement still means
// taking over the source's world values (its local ones are relative to the source's parent).
Node* CopyUnder(Node& node, Node* parent, bool worldStays) {
    Node* copy = node.CloneTree(parent);
    if (worldStays) KeepWorldOf(*copy, node);
    return copy;
}

// A copy at the top of the hierarchy, at the source's world placement and with its local scale.
Node* CopyWithoutParent(Node& node) {
    Node* copy = node.CloneTree(nullptr);
    copy->SetPosition(node.position());
    copy->SetRotation(node.rotation());
    return copy;
}

void ResetLocal(Node& n) {
    n.SetLocalPosition({0, 0, 0});
    n.SetLocalEulerAngles({0, 0, 0});
    n.SetLocalScale(Vector3::One());
}

void Rename(Node& n, OptionalName name) {
    if (name) n.SetName(std::string(*name));
}

// Held by value, so a set taken before SetParent still has the old numbers after the move has
// rewritten the node's own.
struct LocalValues {
    Vector3 position, euler, scale;
};
LocalValues LocalsOf(const Node& n) { return {n.localPosition(), n.localEulerAngles(), n.localScale()}; }
void WriteLocals(Node& n, const LocalValues& v) {
    n.SetLocalPosition(v.position);
    n.SetLocalEulerAngles(v.euler);
    n.SetLocalScale(v.scale);
}

// The common shape of AddToStay and AddToIndex: world placement kept when worldStays.
Node* PlaceStay(Node& node, Node* parent, bool clone, bool worldStays) {
    // When node is its own parent argument, a plain move changes nothing and returns the node. A
    // clone is then made at the top first and attached afterwards, so the tree is not copied into
    // itself while it is being cloned.
    bool same = &node == parent;
    if (clone && !same) return CopyUnder(node, parent, worldStays);
    if (clone) {
        Node* copy = CopyWithoutParent(node);
        copy->SetParent(parent, worldStays);
        return copy;
    }
    if (!same && node.parent() != parent) node.SetParent(parent, worldStays);
    return &node;
}

// An empty list excludes nothing, so callers can pass it without a special case.
bool Excluded(const std::string& name, std::span<const std::string> excludes, bool ignoreCase) {
    for (const std::string& e : excludes)
        if (ignoreCase ? detail::EqualsOrdinalIgnoreCase(name, e) : name == e) return true;
    return false;
}

// The snapshot keeps a loop steady when switching or destroying a child alters the live child
// list. Callers still test Get(), because a child may be gone by the time its turn comes.
std::vector<engine::Ref<Node>> ChildRefs(const Node& node) {
    std::vector<engine::Ref<Node>> out;
    for (const auto& c : node.children())
        if (!c->IsDestroyed()) out.emplace_back(c.get());
    return out;
}

// The locals must be read before SetParent: for type 2 the world-keeping move rewrites them, and
// WriteLocals then puts the old numbers back under the new parent.
void AttachByType(Node& child, Node* dst, int positionType) {
    LocalValues before = LocalsOf(child);
    child.SetParent(dst, positionType == 1 || positionType == 2);
    if (positionType == 2) WriteLocals(child, before);
}

}  // namespace

// ---- placement rules

Node* AddTo(Node* node, Node* parent, bool clone, OptionalName name) {
    // The cycle test applies to moves only, because a fresh clone has no place in the existing
    // hierarchy yet. A parent equal to node passes the test and is treated below as staying put.
    if (!Exists(node) || (!clone && WouldCycle(node, parent))) return nullptr;
    bool same = node == parent;
    Node* placed = node;
    if (clone && !same) {
        placed = CopyUnder(*node, parent, false);
    } else if (clone) {
        placed = CopyWithoutParent(*node);
        placed->SetParent(parent, false);
    } else if (!same) {
        if (node->parent() != parent)
            node->SetParent(parent, false);
        else
            ResetLocal(*node);
    }
    Rename(*placed, name);
    return placed;
}

Node* AddToLocal(Node* node, Node* parent, bool clone, OptionalName name) {
    if (!Exists(node) || (!clone && WouldCycle(node, parent))) return nullptr;
    bool same = node == parent;
    Node* placed = node;
    if (clone && !same) {
        placed = CopyUnder(*node, parent, false);
    } else if (clone) {
        placed = CopyWithoutParent(*node);
        placed->SetParent(parent, true);
    } else if (!same) {
        node->SetParent(parent, true);
    }
    Rename(*placed, name);
    // The reset comes after attaching, so it overrides whatever local values the world-keeping
    // SetParent computed. It also applies when node equals parent and no move took place.
    ResetLocal(*placed);
    return placed;
}

Node* AddToWorld(Node* node, Node* parent, Vector3 position, Vector3 eulerAngles, Vector3 scale, bool clone,
                 OptionalName name) {
    if (!Exists(node) || (!clone && WouldCycle(node, parent))) return nullptr;
    Node* placed = clone ? CopyWithoutParent(*node) : node;
    // Detaching first means the scale is written while there is no parent to multiply it; the
    // later SetParent with true then carries the whole world placement over. If node is its own
    // parent argument and is not cloned, it stays at the top.
    placed->SetParent(nullptr, true);
    placed->SetPosition(position);
    placed->SetEulerAngles(eulerAngles);
    placed->SetLocalScale(scale);
    if (placed != parent) placed->SetParent(parent, true);
    Rename(*placed, name);
    return placed;
}

Node* AddToStay(Node* node, Node* parent, bool clone, OptionalName name) {
    if (!Exists(node) || (!clone && WouldCycle(node, parent))) return nullptr;
    Node* placed = PlaceStay(*node, parent, clone, true);
    Rename(*placed, name);
    return placed;
}

Node* AddToStayLocal(Node* node, Node* parent, bool clone, OptionalName name) {
    if (!Exists(node) || (!clone && WouldCycle(node, parent))) return nullptr;
    // Taken from the source before PlaceStay, which may rewrite the node's locals; a clone
    // receives the source's values too.
    LocalValues before = LocalsOf(*node);
    Node* placed = PlaceStay(*node, parent, clone, true);
    Rename(*placed, name);
    WriteLocals(*placed, before);
    return placed;
}

Node* AddToIndex(Node* node, Node* parent, int index, bool clone, OptionalName name, bool worldPositionStays) {
    if (!Exists(node)) return nullptr;
    // Without a parent there is no sibling order to join, so the node comes back untouched, and no
    // clone is made even if one was asked for.
    if (!Exists(parent)) return node;
    if (!clone && WouldCycle(node, parent)) return nullptr;
    // In 64 bits: an index near the int limit must not wrap when it becomes "count + 1".
    long long count = static_cast<long long>(parent->childCount());
    long long at = index < 0 ? 0 : index;
    if (node->parent() == parent) {
        if (at > count) at = count;
    } else if (at >= count) {
        at = count + 1;
    }
    Node* placed = PlaceStay(*node, parent, clone, worldPositionStays);
    Rename(*placed, name);
    // The child count is read again here because it now includes a newly attached node. With 3
    // children and a new node at index 2, the count becomes 4 and the node takes slot 2; index 3
    // was raised to 4 above, which is not below 4, so the node goes last.
    if (at <= 0)
        placed->SetAsFirstSibling();
    else if (at < static_cast<long long>(parent->childCount()))
        placed->SetSiblingIndex(static_cast<int>(at));
    else
        placed->SetAsLastSibling();
    return placed;
}

// ---- copying and moving children

void CopyChildren(Node* src, Node* dst, int positionType, bool clearSrc) {
    if (src == dst || !Exists(src)) return;
    // A destroyed destination is treated as no destination, so the copies end up at the top of the
    // hierarchy.
    if (dst && dst->IsDestroyed()) dst = nullptr;
    for (auto& ref : ChildRefs(*src)) {
        Node* child = ref.Get();
        if (!child) continue;
        Node* copy = CopyWithoutParent(*child);
        copy->SetName(child->name());
        if (clearSrc) engine::Destroy(child);
        AttachByType(*copy, dst, positionType);
    }
}

void MoveChildren(Node* src, Node* dst, int positionType) {
    if (src == dst || !Exists(src)) return;
    if (dst && dst->IsDestroyed()) dst = nullptr;
    // dst inside src: its own ancestor would have to move below it. Refused as a whole.
    if (dst && dst->IsChildOf(src)) return;
    // Works on the live list and takes child 0 each time, since every successful move shortens the
    // list: three children give counts of 3, 2, 1 and 0.
    while (src->childCount() > 0) {
        Node* first = src->GetChild(0);
        std::size_t before = src->childCount();
        AttachByType(*first, dst, positionType);
        if (src->childCount() == before) return;  // the engine refused the move; stop rather than spin
    }
}

// ---- bulk switches

void SetChildrenActive(Node* node, bool active) {
    if (!Exists(node)) return;
    for (auto& ref : ChildRefs(*node))
        if (Node* c = ref.Get()) c->SetActive(active);
}

void SetChildrenActive(Node* node, bool active, char16_t prefix, bool withPrefix) {
    if (!Exists(node)) return;
    for (auto& ref : ChildRefs(*node)) {
        Node* c = ref.Get();
        if (!c) continue;
        const std::string& n = c->name();
        bool has = false;
        if (!n.empty()) {
            // One UTF-8 character takes at most 4 bytes, so this slice holds the whole first
            // character. It may cut a later one in half, which does not matter because only the
            // first UTF-16 unit is compared.
            std::u16string first = engine::Utf8ToUtf16(std::string_view(n).substr(0, std::min<std::size_t>(4, n.size())));
            has = !first.empty() && first[0] == prefix;
        }
        // With withPrefix false the children lacking the prefix are switched, and an unnamed child
        // counts as lacking it. Children on the other side keep their state.
        if (has == withPrefix) c->SetActive(active);
    }
}

void SetChildrenActive(Node* node, bool active, std::optional<std::string_view> exclude, bool showHideExclude,
                       bool ignoreCase) {
    if (!Exists(node)) return;
    for (auto& ref : ChildRefs(*node)) {
        Node* c = ref.Get();
        if (!c) continue;
        bool excluded = exclude && (ignoreCase ? detail::EqualsOrdinalIgnoreCase(c->name(), *exclude) : c->name() == *exclude);
        // With active true, exclude "Title" and showHideExclude true, "Title" goes off and its
        // siblings go on; with showHideExclude false, "Title" keeps its state.
        if (!excluded)
            c->SetActive(active);
        else if (showHideExclude)
            c->SetActive(!active);
    }
}

void SetChildrenActive(Node* node, bool active, std::span<const std::string> excludes, bool showHideExclude,
                       bool ignoreCase) {
    if (!Exists(node)) return;
    if (excludes.empty()) return SetChildrenActive(node, active);
    for (auto& ref : ChildRefs(*node)) {
        Node* c = ref.Get();
        if (!c) continue;
        if (!Excluded(c->name(), excludes, ignoreCase))
            c->SetActive(active);
        else if (showHideExclude)
            c->SetActive(!active);
    }
}

// ---- active-state mask

std::uint64_t GetChildrenActiveStateMask(Node* node, bool active, std::span<const std::string> excludes, bool ignoreCase) {
    if (!Exists(node)) return 0;
    std::uint64_t mask = 0;
    // Walks raw child positions rather than ChildRefs, which drops destroyed children and would
    // shift the later bits. Children 0 and 2 matching out of three give binary 101, which is 5;
    // child 64 shares bit 0 with child 0.
    for (std::size_t i = 0; i < node->childCount(); ++i) {
        Node* c = node->GetChild(i);
        if (!Excluded(c->name(), excludes, ignoreCase) && c->activeSelf() == active) mask |= std::uint64_t{1} << (i % 64);
    }
    return mask;
}

void RestoreChildrenActiveState(Node* node, std::uint64_t mask, bool active, std::span<const std::string> excludes,
                                bool ignoreCase) {
    if (!Exists(node)) return;
    std::vector<engine::Ref<Node>> kids;
    // Filled by position without filtering, so index i means the same child as in the saved mask
    // as long as the child order has not changed.
    for (std::size_t i = 0; i < node->childCount(); ++i) kids.emplace_back(node->GetChild(i));
    for (std::size_t i = 0; i < kids.size(); ++i) {
        Node* c = kids[i].Get();
        if (!c || Excluded(c->name(), excludes, ignoreCase)) continue;
        // A clear bit means the opposite state, not "leave alone": mask 5 with active true turns
        // children 0 and 2 on and child 1 off. Excluded children were saved as clear bits too, so
        // the same exclusions must be passed here or they would be switched to !active.
        bool set = (mask >> (i % 64)) & 1;
        c->SetActive(set ? active : !active);
    }
}

// ---- destroying children

void ClearChildren(Node* root, bool includeInactive) {
    // With includeInactive false, children whose own flag is off survive; the state of their
    // ancestors plays no part.
    if (!Exists(root)) return;
    auto kids = ChildRefs(*root);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (Node* c = it->Get(); c && (includeInactive || c->activeSelf())) engine::Destroy(c);
}

// Names are compared with exact case here, unlike the bulk switches, which ignore case by default.
void ClearChildren(Node* root, std::span<const std::string> excludes) {
    if (!Exists(root)) return;
    auto kids = ChildRefs(*root);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (Node* c = it->Get(); c && !Excluded(c->name(), excludes, false)) engine::Destroy(c);
}

void ClearChildrenImmediate(Node* root, std::span<const std::string> excludes) {
    if (!Exists(root)) return;
    // The snapshot matters most here, as children are destroyed while the loop is still running.
    auto kids = ChildRefs(*root);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (Node* c = it->Get(); c && !Excluded(c->name(), excludes, false)) engine::DestroyImmediate(c);
}

// ---- UI nodes

engine::RectPlacement* AddUINode(Node* root, OptionalName name, engine::Vector2 anchorMin, engine::Vector2 anchorMax,
                                 engine::Vector2 pivot, engine::Vector2 offsetMin, engine::Vector2 offsetMax) {
    // rectPlacement gives null both for an absent root and for one that is not a UI node; Exists
    // only picks the wording of the message.
    if (!rectPlacement(root)) {
        std::any why = std::string(Exists(root) ? "not an UI element" : "null");
        DebugLogger::LogError(Format("Placement.AddUINode: root is {0}", why));
        return nullptr;
    }
    Node* node = Node::Create(name ? std::string(*name) : std::string("uiNode"));
    // The rect placement is added before attaching, and its values are written after AddTo, with
    // the anchors in place before the offsets.
    engine::RectPlacement* rect = GetComponentDefault<engine::RectPlacement>(node);
    AddTo(node, root);
    rect->SetPivot(pivot);
    rect->SetAnchorMin(anchorMin);
    rect->SetAnchorMax(anchorMax);
    rect->SetOffsetMin(offsetMin);
    rect->SetOffsetMax(offsetMax);
    return rect;
}

engine::RectPlacement* AddUINode(Node* root, OptionalName name) {
    // Both anchors on the parent's centre with zero offsets give a rect of no size there, for the
    // caller to size.
    return AddUINode(root, name, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 0});
}

engine::RectPlacement* AddUINodeStrech(Node* root, OptionalName name) {
    // Anchors at opposite corners with zero offsets make the rect cover its parent.
    return AddUINode(root, name, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
}

// Does for an existing node what AddUINodeStrech does for a new one, but through size delta and
// anchored position, and it also resets the local scale. Pivot and rotation are left as they were.
// An absent node is ignored silently, while a non-UI node logs an error.
void Strech(Node* node) {
    if (!Exists(node)) return;
    engine::RectPlacement* rect = node->GetComponent<engine::RectPlacement>();
    if (!rect) {
        DebugLogger::LogError("Placement.Strech: node is not an UI element.");
        return;
    }
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    rect->SetSizeDelta({0, 0});
    rect->SetAnchoredPosition3D({0, 0, 0});
    node->SetLocalScale(Vector3::One());
}

}  // namespace framework::ExtendMethodsCore
