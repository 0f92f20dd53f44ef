/*
 * Tweens the whole colour, alpha included, of a sprite renderer or a UI graphic. OnTween finds the
 * component at the first play and keeps it for later ones, applies the start colour and returns
 * the tween that TweenBase then runs.
 */
#include "framework/ui/TweenColor.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

using engine::Color;
using engine::Graphic;
using engine::SpriteRenderer;

engine::Tween TweenColor::OnTween() {
    if (!m_sprite && !m_graphic) {
        m_sprite = GetNode().GetComponent<SpriteRenderer>();
        if (!m_sprite) m_graphic = GetNode().GetComponent<Graphic>();
        // Nothing is added to a node that has neither; the empty tween tells TweenBase there is
        // nothing to animate.
        if (!m_sprite && !m_graphic) return {};
    }
    const Color end = EndValue(from, to);
    if (SpriteRenderer* sprite = m_sprite.Get()) {
        sprite->SetColor(StartValue(sprite->color(), from, to));
        return engine::Tweens::To([sprite] { return sprite->color(); }, [sprite](Color c) { sprite->SetColor(c); }, end, m_duration)
            .SetTarget(sprite);
    }
    Graphic* graphic = m_graphic.Get();
    if (!graphic) return {};
    graphic->SetColor(StartValue(graphic->color(), from, to));
    return engine::Tweens::To([graphic] { return graphic->color(); }, [graphic](Color c) { graphic->SetColor(c); }, end, m_duration)
        .SetTarget(graphic);
}

void TweenColor::OnReset() {
    TweenBase::OnReset();
    // Goes back to from whatever the last direction was. Before the first play both references are
    // empty and no colour changes.
    if (Graphic* graphic = m_graphic.Get())
        graphic->SetColor(from);
    else if (SpriteRenderer* sprite = m_sprite.Get())
        sprite->SetColor(from);
}

static const engine::ComponentRegistration tweenColorReg =
    engine::ComponentRegistry::Register<TweenColor, TweenBase>("TweenColor")
        .Field("from", &TweenColor::from)
        .Field("to", &TweenColor::to);

}  // namespace framework
