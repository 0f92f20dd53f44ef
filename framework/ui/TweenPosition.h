#pragma once
#include "framework/ui/TweenBase.h"

namespace framework {

// Tweens the anchored position of a UI node from `from` to `to` (or by `to` with toAsAdditive);
// a locked axis keeps the node's current coordinate. Needs a UI node.
class TOMEVA_API TweenPosition : public TweenBase {
public:
    engine::Vector2 from;
    engine::Vector2 to;
    bool toAsAdditive = false;
    bool lockX = false;
    bool lockY = false;

protected:
    int resetType() const override { return 1 << RESET_POSITION; }
    engine::Tween OnTween() override;
};

// Tweens the local position of a node; a locked axis keeps its current coordinate.
class TOMEVA_API TweenPosition3D : public TweenBase {
public:
    engine::Vector3 from;
    engine::Vector3 to;
    bool toAsAdditive = false;
    bool lockX = false;
    bool lockY = false;
    bool lockZ = false;

protected:
    int resetType() const override { return 1 << RESET_POSITION; }
    engine::Tween OnTween() override;
};

}  // namespace framework
