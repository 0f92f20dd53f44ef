#include "framework/ui/TweenSize.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

using engine::Axis;
using engine::Vector2;

void TweenSize::SetAnchoredSize(Vector2 size) {
    m_now = size;
    engine::RectPlacement* r = rc();
    if (!r) return;
    if (m_x) r->SetSizeWithCurrentAnchors(Axis::Horizontal, size.x);
    if (m_y) r->SetSizeWithCurrentAnchors(Axis::Vertical, size.y);
}

engine::Tween TweenSize::OnTween() {
    engine::RectPlacement* r = rc();
    if (!r) return {};
    const Vector2 target = toAsAdditive ? from + to : to;
    Vector2 start;
    if (currentAsFrom) {
        // The size offset against the anchor rectangle: the width and height when the anchors coincide.
        start = r->sizeDelta();
    } else {
        start = m_forward ? from : target;
    }
    const Vector2 end = m_forward ? target : from;
    m_x = !(from.x == 0 && to.x == 0);
    m_y = !(from.y == 0 && to.y == 0);
    SetAnchoredSize(start);
    return engine::Tweens::To([this] { return m_now; }, [this](Vector2 s) { SetAnchoredSize(s); }, end, m_duration)
        .SetTarget(r);
}

static const engine::ComponentRegistration tweenSizeReg =
    engine::ComponentRegistry::Register<TweenSize, TweenBase>("TweenSize")
        .Field("from", &TweenSize::from)
        .Field("to", &TweenSize::to)
        .Field("toAsAdditive", &TweenSize::toAsAdditive);

}  // namespace framework
