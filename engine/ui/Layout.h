#pragma once
#include <vector>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/Text.h"

namespace engine {

struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Lays out the active children of its node in a row (horizontal) or a column (vertical),
// from the top-left, each child's size taken from its preferred size when the group controls
// that axis, else from its rectangle. Its own preferred size is what the children need.
class TOMEVA_API LayoutGroup : public Component, public ILayoutElement, public ILayoutController {
public:
    RectOffset padding;
    float spacing = 0;
    TextAnchor childAlignment = TextAnchor::UpperLeft;
    bool childControlWidth = false;
    bool childControlHeight = false;
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = true;

    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    float minWidth() const override { return min_[0]; }
    float preferredWidth() const override { return preferred_[0]; }
    float flexibleWidth() const override { return flexible_[0]; }
    float minHeight() const override { return min_[1]; }
    float preferredHeight() const override { return preferred_[1]; }
    float flexibleHeight() const override { return flexible_[1]; }
    void SetLayoutHorizontal() override { SetChildrenAlongAxis(0); }
    void SetLayoutVertical() override { SetChildrenAlongAxis(1); }

protected:
    explicit LayoutGroup(bool vertical) : vertical_(vertical) {}

private:
    std::vector<RectPlacement*> Children() const;
    void CalcAlongAxis(int axis);
    void SetChildrenAlongAxis(int axis);

    bool vertical_;
    float min_[2] = {0, 0}, preferred_[2] = {0, 0}, flexible_[2] = {0, 0};
};

class TOMEVA_API HorizontalLayoutGroup : public LayoutGroup {
public:
    HorizontalLayoutGroup() : LayoutGroup(false) {}
};

class TOMEVA_API VerticalLayoutGroup : public LayoutGroup {
public:
    VerticalLayoutGroup() : LayoutGroup(true) {}
};

// Sets its own node's size to the minimum or preferred size of the layout elements on the node.
class TOMEVA_API SizeFitter : public Component, public ILayoutController {
public:
    enum class FitMode { Unconstrained, MinSize, PreferredSize };
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

    void SetLayoutHorizontal() override { Fit(0); }
    void SetLayoutVertical() override { Fit(1); }

private:
    void Fit(int axis);
};

// Size queries over every layout element on a node (the largest answer wins).
class TOMEVA_API LayoutUtility {
public:
    static float GetMinSize(const RectPlacement& rect, int axis);
    static float GetPreferredSize(const RectPlacement& rect, int axis);  // at least the minimum
    static float GetFlexibleSize(const RectPlacement& rect, int axis);
};

class TOMEVA_API LayoutRebuilder {
public:
    // Computes and sets the layout of the subtree under `rect` now: sizes are computed from the
    // leaves up, then rectangles are set from the top down, the horizontal axis first (a text's
    // height may depend on its width) and then the vertical axis.
    static void ForceRebuildLayoutImmediate(RectPlacement* rect);
};

}  // namespace engine
