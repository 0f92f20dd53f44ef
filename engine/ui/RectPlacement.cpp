/*
 * Derives a UI node's rectangle from its parent's rectangle, anchors, pivot and size delta, and
 * converts between that description and the node's local position. The anchored position is not
 * stored: it is worked out from the local position on each read. Changing anchors, pivot or size
 * would therefore shift it, so those setters go through ChangeKeepingPositions, which records the
 * positions, applies the change and writes them back. Sizes are also computed on demand, walking
 * up the parents.
 */
#include "engine/ui/RectPlacement.h"

#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace engine {

namespace {

// Fields are bound to the setters, so loaded values also keep the anchored positions intact.
const ComponentRegistration kRegistration =
    ComponentRegistry::Register<RectPlacement>("RectPlacement")
        .Field("anchorMin", &RectPlacement::SetAnchorMin)
        .Field("anchorMax", &RectPlacement::SetAnchorMax)
        .Field("pivot", &RectPlacement::SetPivot)
        .Field("sizeDelta", &RectPlacement::SetSizeDelta)
        .Field("anchoredPosition", &RectPlacement::SetAnchoredPosition)
        .Field("offsetMin", &RectPlacement::SetOffsetMin)
        .Field("offsetMax", &RectPlacement::SetOffsetMax);

// The rect placements of the node's descendants with their anchored positions, parents first.
void CollectChildPositions(const Node& node, std::vector<std::pair<RectPlacement*, Vector2>>& out) {
    // Goes all the way down, because resizing a stretched child moves the anchor references of its
    // own children too.
    for (auto& child : node.children()) {
        if (auto* r = child->GetComponent<RectPlacement>()) out.emplace_back(r, r->anchoredPosition());
        CollectChildPositions(*child, out);
    }
}

}  // namespace

RectPlacement* RectPlacement::parentRect() const {
    Node* parent = node() ? node()->parent() : nullptr;
    return parent ? parent->GetComponent<RectPlacement>() : nullptr;
}

Rect RectPlacement::parentRectangle() const {
    const RectPlacement* p = parentRect();
    // Calls rect() on the parent, which asks its own parent in turn, up to the first ancestor
    // without a rect placement.
    return p ? p->rect() : Rect{};
}

Vector2 RectPlacement::AnchorReference(const Rect& parent) const {
    // The reference is the pivot's share of the way between the two anchors. For a parent with x
    // -100 and width 200, anchors 0 and 0.5 and pivot 0.5, it is -100 + 200 * 0.25 = -50.
    return {parent.x + parent.width * (anchorMin_.x + (anchorMax_.x - anchorMin_.x) * pivot_.x),
            parent.y + parent.height * (anchorMin_.y + (anchorMax_.y - anchorMin_.y) * pivot_.y)};
}

Vector2 RectPlacement::anchoredPosition() const {
    if (!node()) return {};
    Vector3 local = node()->localPosition();
    Vector2 ref = AnchorReference(parentRectangle());
    return {local.x - ref.x, local.y - ref.y};
}

Vector3 RectPlacement::anchoredPosition3D() const {
    Vector2 a = anchoredPosition();
    return {a.x, a.y, node() ? node()->localPosition().z : 0.0f};
}

void RectPlacement::SetAnchoredPosition(Vector2 v) {
    if (!node()) return;
    Vector2 ref = AnchorReference(parentRectangle());
    Vector3 local = node()->localPosition();
    node()->SetLocalPosition({ref.x + v.x, ref.y + v.y, local.z});
}

void RectPlacement::SetAnchoredPosition3D(Vector3 v) {
    SetAnchoredPosition({v.x, v.y});
    if (node()) {
        // Read again after the call above, so the new x and y survive while z is replaced.
        Vector3 local = node()->localPosition();
        node()->SetLocalPosition({local.x, local.y, v.z});
    }
}

// Runs `change` so that this rectangle and every rectangle below it keep their anchored positions.
template <class F>
void RectPlacement::ChangeKeepingPositions(F&& change) {
    // All positions must be read before the change, since afterwards the same local position would
    // give a different answer. With a parent 200 wide centred on its pivot, moving both anchors
    // from 0.5 to 0 shifts a node from local x 10 to -90, and its anchored x stays 10.
    Vector2 own = anchoredPosition();
    std::vector<std::pair<RectPlacement*, Vector2>> children;
    if (node()) CollectChildPositions(*node(), children);
    change();
    SetAnchoredPosition(own);
    for (auto& [r, pos] : children) r->SetAnchoredPosition(pos);
}

void RectPlacement::SetAnchorMin(Vector2 v) {
    ChangeKeepingPositions([&] { anchorMin_ = v; });
}
void RectPlacement::SetAnchorMax(Vector2 v) {
    ChangeKeepingPositions([&] { anchorMax_ = v; });
}
void RectPlacement::SetPivot(Vector2 v) {
    // The anchored position stays, so the rectangle moves around its new pivot.
    ChangeKeepingPositions([&] { pivot_ = v; });
}
void RectPlacement::SetSizeDelta(Vector2 v) {
    ChangeKeepingPositions([&] { sizeDelta_ = v; });
}

Rect RectPlacement::rect() const {
    Rect parent = parentRectangle();
    // Equal anchors make the size delta the full size; separate ones add it to the region. Parent
    // width 200, anchors 0 to 1 and delta -20 give 180, and with pivot 0.5 x is -90.
    float w = parent.width * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x;
    float h = parent.height * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y;
    return {-pivot_.x * w, -pivot_.y * h, w, h};
}

Rect RectPlacement::rectInParent() const {
    Rect r = rect();
    Vector3 local = node() ? node()->localPosition() : Vector3{};
    return {local.x + r.x, local.y + r.y, r.width, r.height};
}

Vector2 RectPlacement::offsetMin() const {
    Rect parent = parentRectangle();
    Rect mine = rectInParent();
    return {mine.x - (parent.x + parent.width * anchorMin_.x), mine.y - (parent.y + parent.height * anchorMin_.y)};
}

Vector2 RectPlacement::offsetMax() const {
    Rect parent = parentRectangle();
    Rect mine = rectInParent();
    return {mine.xMax() - (parent.x + parent.width * anchorMax_.x),
            mine.yMax() - (parent.y + parent.height * anchorMax_.y)};
}

void RectPlacement::SetOffsetMin(Vector2 v) {
    // Moves the lower-left corner, keeping the upper-right one.
    Vector2 old = offsetMin();
    // Moving the corner by d shrinks the size by d, and the pivot takes (1 - pivot) of the move so
    // the opposite corner stays. For d 10 and pivot 0.5, the width drops by 10 and the pivot moves
    // by 5.
    Vector2 d{v.x - old.x, v.y - old.y};
    Vector2 a = anchoredPosition();
    ChangeKeepingPositions([&] { sizeDelta_ = {sizeDelta_.x - d.x, sizeDelta_.y - d.y}; });
    SetAnchoredPosition({a.x + d.x * (1 - pivot_.x), a.y + d.y * (1 - pivot_.y)});
}

void RectPlacement::SetOffsetMax(Vector2 v) {
    // Moves the upper-right corner, keeping the lower-left one.
    Vector2 old = offsetMax();
    // Here the size grows by d and the pivot moves by its own fraction: d 8 with pivot 0.25 moves
    // it by 2, which cancels the 2 the left edge would otherwise gain.
    Vector2 d{v.x - old.x, v.y - old.y};
    Vector2 a = anchoredPosition();
    ChangeKeepingPositions([&] { sizeDelta_ = {sizeDelta_.x + d.x, sizeDelta_.y + d.y}; });
    SetAnchoredPosition({a.x + d.x * pivot_.x, a.y + d.y * pivot_.y});
}

void RectPlacement::SetSizeWithCurrentAnchors(Axis axis, float size) {
    Rect parent = parentRectangle();
    // Solves the size formula in rect() for the delta: a size of 150 in a 200 wide parent with
    // anchors 0 to 1 needs -50. The other axis keeps its delta.
    Vector2 d = sizeDelta_;
    if (axis == Axis::Horizontal)
        d.x = size - parent.width * (anchorMax_.x - anchorMin_.x);
    else
        d.y = size - parent.height * (anchorMax_.y - anchorMin_.y);
    SetSizeDelta(d);
}

void RectPlacement::GetWorldCorners(Vector3 out[4]) const {
    Rect r = rect();
    const Vector3 local[4] = {{r.x, r.y, 0}, {r.x, r.yMax(), 0}, {r.xMax(), r.yMax(), 0}, {r.xMax(), r.y, 0}};
    // Without a node the corners stay in local space.
    for (int i = 0; i < 4; ++i) out[i] = node() ? node()->TransformPoint(local[i]) : local[i];
}

}  // namespace engine
