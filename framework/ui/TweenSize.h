#pragma once
#include "framework/ui/TweenBase.h"

namespace framework {

// Tweens the width and height of a UI node, keeping its anchors. An axis whose `from` and `to`
// are both 0 is left alone. Needs a UI node.
class TOMEVA_API TweenSize : public TweenBase {
public:
    engine::Vector2 from;
    engine::Vector2 to;
    bool toAsAdditive = false;

    // Stores `size` and sets the active axes of the node to it, keeping the anchors.
    void SetAnchoredSize(engine::Vector2 size);

protected:
    int resetType() const override { return 1 << RESET_SIZE; }
    engine::Tween OnTween() override;

private:
    engine::Vector2 m_now;
    bool m_x = false, m_y = false;  // active axes of the current tween
};

}  // namespace framework
