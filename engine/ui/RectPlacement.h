#pragma once
#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine {

// An axis-aligned rectangle: position of its lower-left corner and its size.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    Vector2 size() const { return {width, height}; }
    bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

enum class Axis { Horizontal = 0, Vertical = 1 };

// The rect placement that makes a node a UI node. The rectangle is placed in the parent's
// rectangle: the anchors pick a region of the parent (0..1 on each axis), the size delta adds to
// the region's size, the pivot is the point of the rectangle (0..1) that sits at the anchored
// position, measured from the anchors' reference point. The node's local position follows the
// anchored position, so the node's ordinary placement (and world position) stays the truth that
// drawing and pointer tests read.
//
// A parent without a rect placement counts as a rectangle of size zero centred on its origin.
// When a rectangle's size changes, its children keep their anchored positions (their local
// positions move with the anchors), the way stretched and anchored children usually behave.
class TOMEVA_API RectPlacement : public Component {
public:
    Vector2 anchorMin() const { return anchorMin_; }
    Vector2 anchorMax() const { return anchorMax_; }
    Vector2 pivot() const { return pivot_; }
    Vector2 sizeDelta() const { return sizeDelta_; }
    // The pivot's offset from the anchors' reference point, in the parent's units.
    Vector2 anchoredPosition() const;
    Vector3 anchoredPosition3D() const;
    // The lower-left and upper-right corners relative to the lower-left and upper-right anchors.
    Vector2 offsetMin() const;
    Vector2 offsetMax() const;

    void SetAnchorMin(Vector2 v);
    void SetAnchorMax(Vector2 v);
    void SetPivot(Vector2 v);
    void SetSizeDelta(Vector2 v);
    void SetAnchoredPosition(Vector2 v);
    void SetAnchoredPosition3D(Vector3 v);
    void SetOffsetMin(Vector2 v);
    void SetOffsetMax(Vector2 v);

    // The rectangle in the node's own local space (the pivot is at the origin).
    Rect rect() const;
    // The rectangle in the parent's local space.
    Rect rectInParent() const;
    // Sets the size along one axis, keeping the anchors (the size delta takes the difference).
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // The four corners in world space: lower-left, upper-left, upper-right, lower-right.
    void GetWorldCorners(Vector3 out[4]) const;

    // The rect placement of the parent node, or null.
    RectPlacement* parentRect() const;
    // The rectangle of the parent node in its own space (zero-sized when it is not a UI node).
    Rect parentRectangle() const;

private:
    template <class F>
    void ChangeKeepingPositions(F&& change);
    Vector2 AnchorReference(const Rect& parent) const;

    Vector2 anchorMin_{0.5f, 0.5f};
    Vector2 anchorMax_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
    Vector2 sizeDelta_{100, 100};
};

}  // namespace engine
