/*
 * Works out where a position tween starts and ends, puts the node at the start at once, and
 * returns a tween that moves it to the end over m_duration. The 2D version moves a UI node's
 * anchored position, the 3D version a node's local position. Both choose the ends from m_forward,
 * currentAsFrom and toAsAdditive, and return an empty tween when every axis is locked.
 */
#include "framework/ui/TweenPosition.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

using engine::Tween;
using engine::Tweens;
using engine::Vector2;
using engine::Vector3;

Tween TweenPosition::OnTween() {
    engine::RectPlacement* r = rc();
    if (!r || (lockX && lockY)) return {};
    const Vector2 c = r->anchoredPosition();
    const Vector2 target = toAsAdditive ? from + to : to;
    Vector2 start, end;
    // With currentAsFrom only the goal depends on the direction. Otherwise from = 10 and to = 5
    // with toAsAdditive run 10 to 15 forward and 15 to 10 backward.
    if (currentAsFrom) {
        start = c;
        end = m_forward ? target : from;
    } else {
        start = m_forward ? from : target;
        end = m_forward ? target : from;
    }
    Tween t;
    if (lockX) {
        r->SetAnchoredPosition({c.x, start.y});
        // The setter reads the locked x afresh at each step, so a change made to it elsewhere
        // during the tween is kept.
        t = Tweens::To([r] { return r->anchoredPosition().y; },
                       [r](float y) { r->SetAnchoredPosition({r->anchoredPosition().x, y}); }, end.y, m_duration);
    } else if (lockY) {
        r->SetAnchoredPosition({start.x, c.y});
        t = Tweens::To([r] { return r->anchoredPosition().x; },
                       [r](float x) { r->SetAnchoredPosition({x, r->anchoredPosition().y}); }, end.x, m_duration);
    } else {
        r->SetAnchoredPosition(start);
        t = Tweens::To([r] { return r->anchoredPosition(); }, [r](Vector2 p) { r->SetAnchoredPosition(p); }, end, m_duration);
    }
    return t.SetTarget(r);
}

Tween TweenPosition3D::OnTween() {
    if (lockX && lockY && lockZ) return {};
    engine::Node* node = &GetNode();
    const Vector3 c = node->localPosition();
    Vector3 start, end;
    if (currentAsFrom) {
        start = c;
        // An additive `to` is an offset from the current place here: at 5 with `to` 3 the goal is
        // 8 forward or 2 backward.
        if (m_forward)
            end = toAsAdditive ? c + to : to;
        else
            end = toAsAdditive ? c - to : from;
    } else {
        const Vector3 target = toAsAdditive ? from + to : to;
        start = m_forward ? from : target;
        end = m_forward ? target : from;
    }
    // Equal values at both ends hold an axis still, so one vector tween serves every mix of locks.
    if (lockX) start.x = end.x = c.x;
    if (lockY) start.y = end.y = c.y;
    if (lockZ) start.z = end.z = c.z;
    node->SetLocalPosition(start);
    return Tweens::To([node] { return node->localPosition(); }, [node](Vector3 p) { node->SetLocalPosition(p); }, end, m_duration)
        .SetTarget(node);
}

static const engine::ComponentRegistration tweenPositionReg =
    engine::ComponentRegistry::Register<TweenPosition, TweenBase>("TweenPosition")
        .Field("from", &TweenPosition::from)
        .Field("to", &TweenPosition::to)
        .Field("toAsAdditive", &TweenPosition::toAsAdditive)
        .Field("lockX", &TweenPosition::lockX)
        .Field("lockY", &TweenPosition::lockY);

static const engine::ComponentRegistration tweenPosition3DReg =
    engine::ComponentRegistry::Register<TweenPosition3D, TweenBase>("TweenPosition3D")
        .Field("from", &TweenPosition3D::from)
        .Field("to", &TweenPosition3D::to)
        .Field("toAsAdditive", &TweenPosition3D::toAsAdditive)
        .Field("lockX", &TweenPosition3D::lockX)
        .Field("lockY", &TweenPosition3D::lockY)
        .Field("lockZ", &TweenPosition3D::lockZ);

}  // namespace framework
