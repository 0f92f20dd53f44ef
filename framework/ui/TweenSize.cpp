#include "framework/ui/TweenSize.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

using engine::Axis;
using engine::Vector2;

namespace {
void WriteSize(engine::RectPlacement& r, Vector2 size, bool x, bool y) {
    if (x) r.SetSizeWithCurrentAnchors(Axis::Horizontal, size.x);
    if (y) r.SetSizeWithCurrentAnchors(Axis::Vertical, size.y);
}
}  // namespace

void TweenSize::SetAnchoredSize(Vector2 size) {
    m_now = size;
    if (engine::RectPlacement* r = rc()) WriteSize(*r, size, m_x, m_y);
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
    // The tween may outlive this component (it runs on to its end on the node): the setter writes
    // the node itself and keeps m_now only while the component is there.
    engine::Ref<TweenSize> self(this);
    const bool x = m_x, y = m_y;
    auto set = [self, r, x, y](Vector2 s) {
        if (TweenSize* me = self.Get()) me->m_now = s;
        WriteSize(*r, s, x, y);
    };
    return engine::Tweens::To([this] { return m_now; }, std::move(set), end, m_duration).SetTarget(r);
}

static const engine::ComponentRegistration tweenSizeReg =
    engine::ComponentRegistry::Register<TweenSize, TweenBase>("TweenSize")
        .Field("from", &TweenSize::from)
        .Field("to", &TweenSize::to)
        .Field("toAsAdditive", &TweenSize::toAsAdditive);

}  // namespace framework
