#include "framework/util/ExtendMethodsCore_Scroll.h"

#include "engine/core/Node.h"
#include "engine/tween/Tween.h"

namespace framework::ExtendMethodsCore {

namespace {
// Raises a value below `lo` to it, otherwise lowers a value above `hi` to it.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

void ScrollTo(engine::ScrollView* scroll, engine::RectPlacement* target, float time) {
    if (!scroll || scroll->IsDestroyed()) return;
    engine::RectPlacement* content = scroll->content();
    if (!content || !target || target->IsDestroyed()) return;
    const engine::Vector2 pivot = content->pivot();
    content->SetPivot({0, 0});
    const engine::Vector3 p = content->GetNode().InverseTransformPoint(target->GetNode().position());
    content->SetPivot(pivot);
    auto* own = scroll->GetNode().GetComponent<engine::RectPlacement>();
    const engine::Rect V = own ? own->rect() : engine::Rect{};
    const engine::Rect C = content->rect();
    const float x = Clamp(p.x, V.width / 2, C.width - V.width / 2);
    const float y = Clamp(p.y, V.height / 2, C.height - V.height / 2);
    // Content no larger than the view along an axis has nowhere to scroll (and would divide by 0).
    if (C.width - V.width > 0)
        engine::Tweens::To([scroll] { return scroll->horizontalNormalizedPosition(); },
                           [scroll](float v) { scroll->SetHorizontalNormalizedPosition(v); },
                           (x - V.width / 2) / (C.width - V.width), time)
            .SetTarget(scroll);
    if (C.height - V.height > 0)
        engine::Tweens::To([scroll] { return scroll->verticalNormalizedPosition(); },
                           [scroll](float v) { scroll->SetVerticalNormalizedPosition(v); },
                           (y - V.height / 2) / (C.height - V.height), time)
            .SetTarget(scroll);
}

}  // namespace framework::ExtendMethodsCore
