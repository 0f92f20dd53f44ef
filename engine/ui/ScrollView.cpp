/*
 * Moves a content rectangle inside a viewport and converts its place to and from a 0..1 position
 * on each axis. ViewBounds and ContentBounds give both rectangles in the viewport's local space,
 * and the position code and the drag code compare those. Drag events become a delta for
 * MoveContent, which shifts the content, measures again and closes any gap; setting a position
 * moves the content directly, without that clamping. Both ways end by raising onValueChanged.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace engine {

namespace {
const ComponentRegistration kRegistration =
    ComponentRegistry::Register<ScrollView>("ScrollView")
        .Field("horizontal", &ScrollView::SetHorizontal)
        .Field("vertical", &ScrollView::SetVertical);

}  // namespace

RectPlacement* ScrollView::ViewRect() const {
    if (RectPlacement* v = viewport_.Get()) return v;
    return node() ? node()->GetComponent<RectPlacement>() : nullptr;
}

Rect ScrollView::ViewBounds() const {
    RectPlacement* view = ViewRect();
    return view ? view->rect() : Rect{};
}

Rect ScrollView::ContentBounds() const {
    RectPlacement* content = content_.Get();
    RectPlacement* view = ViewRect();
    if (!content || !view) return {};
    // The content's corners in the viewport's space (it may sit deeper than a direct child).
    Vector3 corners[4];
    content->GetWorldCorners(corners);
    Vector3 a = view->GetNode().InverseTransformPoint(corners[0]);
    Vector3 b = view->GetNode().InverseTransformPoint(corners[2]);
    // Corners 0 and 2 serve as opposite ones; min and max keep the size from going negative when a
    // flip swaps them.
    float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.x, b.x) - x0, std::max(a.y, b.y) - y0};
}

float ScrollView::NormalizedPosition(int axis) const {
    Rect view = ViewBounds();
    Rect content = ContentBounds();
    float viewMin = axis == 0 ? view.x : view.y;
    float contentMin = axis == 0 ? content.x : content.y;
    float hidden = axis == 0 ? content.width - view.width : content.height - view.height;
    // Content that fits has nothing hidden to divide by, so the answer is just one end or the
    // other.
    if (hidden <= 0) return viewMin > contentMin ? 1.0f : 0.0f;
    // A view starting at 0, 100 wide, over content starting at -50, 300 wide: 200 are hidden, and
    // 50 / 200 gives 0.25.
    return (viewMin - contentMin) / hidden;
}

void ScrollView::SetNormalizedPosition(float value, int axis) {
    RectPlacement* content = content_.Get();
    if (!content) return;
    Rect view = ViewBounds();
    Rect bounds = ContentBounds();
    float viewMin = axis == 0 ? view.x : view.y;
    float contentMin = axis == 0 ? bounds.x : bounds.y;
    float hidden = axis == 0 ? bounds.width - view.width : bounds.height - view.height;
    // NormalizedPosition solved for the content's edge: with the view at 0 and 200 hidden, 0.25
    // wants the edge at -50.
    float wanted = viewMin - value * hidden;
    float d = wanted - contentMin;
    if (std::abs(d) < 1e-4f) return;
    // In viewport units, which are the content's parent's units when it is a direct child.
    Vector2 move = axis == 0 ? Vector2{d, 0} : Vector2{0, d};
    content->SetAnchoredPosition(content->anchoredPosition() + move);
    onValueChanged.Invoke(normalizedPosition());
}

void ScrollView::MoveContent(Vector2 delta) {
    RectPlacement* content = content_.Get();
    if (!content) return;
    if (!horizontal_) delta.x = 0;
    if (!vertical_) delta.y = 0;
    if (delta == Vector2{}) return;
    content->SetAnchoredPosition(content->anchoredPosition() + delta);
    // Clamped movement: the content never leaves a gap inside the viewport.
    Rect view = ViewBounds();
    // Measured after the move, so the correction starts from where the content is now.
    Rect c = ContentBounds();
    Vector2 fix;
    for (int axis = 0; axis < 2; ++axis) {
        float vMin = axis == 0 ? view.x : view.y, vMax = axis == 0 ? view.xMax() : view.yMax();
        float cMin = axis == 0 ? c.x : c.y, cMax = axis == 0 ? c.xMax() : c.yMax();
        float f = 0;
        // Content that fits is pinned to one edge, chosen by its pivot: right or top from 0.5 up,
        // else left or bottom. Larger content is only pulled back when an edge has come inside the
        // view: view 0..100, content 10..310 gives -10.
        if (cMax - cMin <= vMax - vMin)
            f = (axis == 0 ? content->pivot().x : content->pivot().y) >= 0.5f ? vMax - cMax : vMin - cMin;
        else if (cMin > vMin)
            f = vMin - cMin;
        else if (cMax < vMax)
            f = vMax - cMax;
        (axis == 0 ? fix.x : fix.y) = f;
    }
    if (fix != Vector2{}) content->SetAnchoredPosition(content->anchoredPosition() + fix);
    onValueChanged.Invoke(normalizedPosition());
}

void ScrollView::OnInitializePotentialDrag(PointerEventData&) {}

void ScrollView::OnBeginDrag(PointerEventData& e) {
    if (e.button != PointerButton::Left || !isActiveAndEnabled()) return;
    dragging_ = true;
    // From the press point, so the content stays under the finger across the drag threshold.
    lastPointer_ = e.pressPosition;
}

void ScrollView::OnDrag(PointerEventData& e) {
    if (!dragging_ || e.button != PointerButton::Left || !isActiveAndEnabled()) return;
    RectPlacement* view = ViewRect();
    if (!view) return;
    // Pointer movement in the viewport's units.
    Vector3 a = view->GetNode().InverseTransformPoint({lastPointer_.x, lastPointer_.y, 0});
    // Subtracting two converted points cancels the viewport's position and leaves its scale: at
    // scale 2, a step of 20 moves the content by 10.
    Vector3 b = view->GetNode().InverseTransformPoint({e.position.x, e.position.y, 0});
    lastPointer_ = e.position;
    MoveContent({b.x - a.x, b.y - a.y});
}

void ScrollView::OnEndDrag(PointerEventData& e) {
    if (e.button != PointerButton::Left) return;
    // No enabled check here: a view switched off during a drag must still drop the flag.
    dragging_ = false;
}

}  // namespace engine
