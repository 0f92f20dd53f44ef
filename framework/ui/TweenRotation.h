#pragma once
#include "framework/ui/TweenBase.h"

namespace framework {

// Tweens a node's Euler angles (degrees), local or world; each axis turns the short way.
class TOMEVA_API TweenRotation : public TweenBase {
public:
    engine::Vector3 from;
    engine::Vector3 to;
    bool useWorldSpace = false;

protected:
    int resetType() const override { return 1 << RESET_ROTATION; }
    engine::Tween OnTween() override;
};

}  // namespace framework
