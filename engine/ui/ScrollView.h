#pragma once
#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/ui/EventData.h"
#include "engine/ui/RectPlacement.h"

namespace engine {

// A scroll view: the content rectangle moves inside the viewport when dragged, on the axes that
// are switched on, and stays within the viewport's bounds (clamped movement). The normalised
// positions are 0 at the left / bottom end of the content and 1 at the right / top end. Without
// a viewport the scroll view's own rectangle is the viewport.
class TOMEVA_API ScrollView : public Component, public IInitializePotentialDragHandler,
                              public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
public:
    RectPlacement* content() const { return content_.Get(); }
    void SetContent(RectPlacement* r) { content_ = r; }
    RectPlacement* viewport() const { return viewport_.Get(); }
    void SetViewport(RectPlacement* r) { viewport_ = r; }
    bool horizontal() const { return horizontal_; }
    void SetHorizontal(bool on) { horizontal_ = on; }
    bool vertical() const { return vertical_; }
    void SetVertical(bool on) { vertical_ = on; }

    float horizontalNormalizedPosition() const { return NormalizedPosition(0); }
    float verticalNormalizedPosition() const { return NormalizedPosition(1); }
    Vector2 normalizedPosition() const { return {NormalizedPosition(0), NormalizedPosition(1)}; }
    void SetHorizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
    void SetVerticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }
    void SetNormalizedPosition(Vector2 v) {
        SetNormalizedPosition(v.x, 0);
        SetNormalizedPosition(v.y, 1);
    }

    // Raised with the normalised position whenever the content moves.
    Event<Vector2> onValueChanged;
    bool dragging() const { return dragging_; }

    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;

private:
    RectPlacement* ViewRect() const;
    // The viewport's and the content's rectangles in the viewport's space.
    Rect ViewBounds() const;
    Rect ContentBounds() const;
    float NormalizedPosition(int axis) const;
    void SetNormalizedPosition(float value, int axis);
    void MoveContent(Vector2 delta);

    Ref<RectPlacement> content_;
    Ref<RectPlacement> viewport_;
    bool horizontal_ = true;
    bool vertical_ = true;
    bool dragging_ = false;
    Vector2 lastPointer_;
};

}  // namespace engine
