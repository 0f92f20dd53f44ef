#pragma once
#include "engine/Export.h"

namespace engine {

// What a component tells the layout about the size it wants. Components without an opinion on
// an axis answer -1 for it (the layout then ignores them on that axis).
class TOMEVA_API ILayoutElement {
public:
    virtual ~ILayoutElement() = default;
    // The layout asks each element to compute its sizes, children before parents.
    virtual void CalculateLayoutInputHorizontal() {}
    virtual void CalculateLayoutInputVertical() {}
    virtual float minWidth() const { return -1; }
    virtual float preferredWidth() const { return -1; }
    virtual float flexibleWidth() const { return -1; }
    virtual float minHeight() const { return -1; }
    virtual float preferredHeight() const { return -1; }
    virtual float flexibleHeight() const { return -1; }
};

// A component that sets rectangles: its own (size fitter) or its children's (layout group).
class TOMEVA_API ILayoutController {
public:
    virtual ~ILayoutController() = default;
    virtual void SetLayoutHorizontal() = 0;
    virtual void SetLayoutVertical() = 0;
};

}  // namespace engine
