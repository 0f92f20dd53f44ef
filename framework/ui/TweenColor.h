#pragma once
#include "engine/ui/Graphic.h"
#include "engine/ui/Renderer.h"
#include "framework/ui/TweenBase.h"

namespace framework {

// Tweens the colour of the node's sprite renderer, or else of its UI graphic (image or text).
class TOMEVA_API TweenColor : public TweenBase {
public:
    engine::Color from;
    engine::Color to;

protected:
    engine::Tween OnTween() override;
    void OnReset() override;

private:
    engine::Ref<engine::SpriteRenderer> m_sprite;
    engine::Ref<engine::Graphic> m_graphic;
};

}  // namespace framework
