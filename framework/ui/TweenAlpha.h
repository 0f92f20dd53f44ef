#pragma once
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Renderer.h"
#include "framework/ui/TweenBase.h"

namespace framework {

// Tweens the opacity of the node's sprite renderer, or else of its group opacity (added when
// the node has neither).
class TOMEVA_API TweenAlpha : public TweenBase {
public:
    float from = 0;
    float to = 1;

protected:
    void Awake() override;
    engine::Tween OnTween() override;
    void OnReset() override;

private:
    engine::Ref<engine::SpriteRenderer> m_sprite;
    engine::Ref<engine::CanvasGroup> m_canvas;
    float m_startAlpha = 1;
};

}  // namespace framework
