/*
 * Tweens how much of a UI image is filled, using the image that OnTween finds or adds at the first
 * play. TweenBase runs the returned tween, and OnReset puts from back.
 */
#include "framework/ui/TweenFillAmount.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

using engine::Image;

engine::Tween TweenFillAmount::OnTween() {
    if (!m_image) {
        Image* image = GetNode().GetComponent<Image>();
        m_image = image ? image : GetNode().AddComponent<Image>();
    }
    Image* image = m_image.Get();
    if (!image) return {};
    // With from 0 and to 1, a reverse play starts at 1 and runs to 0.
    image->SetFillAmount(StartValue(image->fillAmount(), from, to));
    return engine::Tweens::To([image] { return image->fillAmount(); }, [image](float f) { image->SetFillAmount(f); },
                              EndValue(from, to), m_duration)
        .SetTarget(image);
}

void TweenFillAmount::OnReset() {
    TweenBase::OnReset();
    // No image is known before the first play, so a reset then leaves the fill alone.
    if (Image* image = m_image.Get()) image->SetFillAmount(from);
}

static const engine::ComponentRegistration tweenFillAmountReg =
    engine::ComponentRegistry::Register<TweenFillAmount, TweenBase>("TweenFillAmount")
        .Field("from", &TweenFillAmount::from)
        .Field("to", &TweenFillAmount::to);

}  // namespace framework
