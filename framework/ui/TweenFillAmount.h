#pragma once
#include "engine/ui/Image.h"
#include "framework/ui/TweenBase.h"

namespace framework {

// Tweens the fill amount of the node's UI image (added when missing).
class TOMEVA_API TweenFillAmount : public TweenBase {
public:
    float from = 0;
    float to = 1;

protected:
    engine::Tween OnTween() override;
    void OnReset() override;

private:
    engine::Ref<engine::Image> m_image;
};

}  // namespace framework
