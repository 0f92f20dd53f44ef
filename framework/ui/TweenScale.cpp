/*
 * Puts a node at the starting scale that StartValue picks, then returns a tween to the scale
 * EndValue picks. The start is written first because the tween's getter reads the scale back from
 * the node.
 */
#include "framework/ui/TweenScale.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

engine::Tween TweenScale::OnTween() {
    engine::Node* node = &GetNode();
    node->SetLocalScale(StartValue(node->localScale(), from, to));
    return engine::Tweens::To([node] { return node->localScale(); },
                              [node](engine::Vector3 s) { node->SetLocalScale(s); }, EndValue(from, to), m_duration)
        .SetTarget(node);
}

static const engine::ComponentRegistration tweenScaleReg =
    engine::ComponentRegistry::Register<TweenScale, TweenBase>("TweenScale")
        .Field("from", &TweenScale::from)
        .Field("to", &TweenScale::to);

}  // namespace framework
