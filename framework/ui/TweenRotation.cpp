#include "framework/ui/TweenRotation.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

using engine::Vector3;

namespace {
// The turn from `a` to `b` the short way, in (-180, 180].
float ShortTurn(float a, float b) {
    float d = std::fmod(b - a, 360.0f);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return d;
}
}  // namespace

engine::Tween TweenRotation::OnTween() {
    engine::Node* node = &GetNode();
    const bool world = useWorldSpace;
    const Vector3 current = world ? node->eulerAngles() : node->localEulerAngles();
    const Vector3 start = StartValue(current, from, to);
    const Vector3 end = EndValue(from, to);
    if (world)
        node->SetEulerAngles(start);
    else
        node->SetLocalEulerAngles(start);
    // The angles are tweened as numbers from the start, so each axis turns its short way rather
    // than through whatever the stored rotation reads back as.
    const Vector3 goal{start.x + ShortTurn(start.x, end.x), start.y + ShortTurn(start.y, end.y),
                       start.z + ShortTurn(start.z, end.z)};
    return engine::Tweens::To([start] { return start; },
                              [node, world](Vector3 e) {
                                  if (world)
                                      node->SetEulerAngles(e);
                                  else
                                      node->SetLocalEulerAngles(e);
                              },
                              goal, m_duration)
        .SetTarget(node);
}

static const engine::ComponentRegistration tweenRotationReg =
    engine::ComponentRegistry::Register<TweenRotation, TweenBase>("TweenRotation")
        .Field("from", &TweenRotation::from)
        .Field("to", &TweenRotation::to)
        .Field("useWorldSpace", &TweenRotation::useWorldSpace);

}  // namespace framework
