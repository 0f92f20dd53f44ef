#pragma once
#include "framework/ui/TweenBase.h"

namespace framework {

// Tweens a node's local scale.
class TOMEVA_API TweenScale : public TweenBase {
public:
    engine::Vector3 from;
    engine::Vector3 to;

protected:
    int resetType() const override { return 1 << RESET_SCALE; }
    engine::Tween OnTween() override;
};

}  // namespace framework
