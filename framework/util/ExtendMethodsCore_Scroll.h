#pragma once
// Scrolling a scroll view so that a target comes into view, through the tween engine.
#include "engine/Export.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/ScrollView.h"

namespace framework::ExtendMethodsCore {

// Tweens the scroll view's normalised positions over `time` seconds so that `target` sits as
// near the middle of the view as the content allows. An absent scroll view, content or target
// does nothing; an axis on which the content is not larger than the view is left alone.
TOMEVA_API void ScrollTo(engine::ScrollView* scroll, engine::RectPlacement* target, float time);

}  // namespace framework::ExtendMethodsCore
