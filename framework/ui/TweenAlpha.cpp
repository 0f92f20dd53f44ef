/*
 * Fades a node through one opacity, either the alpha of its sprite's colour or that of its canvas
 * group. Awake finds the component and sets the alpha that OnReset puts back. When TweenBase
 * starts a play it calls OnTween, which applies the start value and returns a tween to the end
 * value.
 */
#include "framework/ui/TweenAlpha.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"

namespace framework {

using engine::CanvasGroup;
using engine::SpriteRenderer;

void TweenAlpha::Awake() {
    m_sprite = GetNode().GetComponent<SpriteRenderer>();
    if (!m_sprite) m_canvas = GetNode().GetComponent<CanvasGroup>();
    m_startAlpha = m_canvas ? m_canvas->alpha() : 1;
}

engine::Tween TweenAlpha::OnTween() {
    // Looked up again at play time, since the component may have been added or destroyed after
    // Awake.
    if (!m_sprite && !m_canvas) {
        m_sprite = GetNode().GetComponent<SpriteRenderer>();
        if (!m_sprite) {
            CanvasGroup* group = GetNode().GetComponent<CanvasGroup>();
            m_canvas = group ? group : GetNode().AddComponent<CanvasGroup>();
        }
    }
    // With from 0 and to 1, a reverse play ends at 0 and starts at 1, or at the current alpha when
    // currentAsFrom is set.
    const float end = EndValue(from, to);
    if (SpriteRenderer* sprite = m_sprite.Get()) {
        engine::Color c = sprite->color();
        c.a = StartValue(c.a, from, to);
        sprite->SetColor(c);
        return engine::Tweens::To([sprite] { return sprite->color().a; },
                                  [sprite](float a) {
                                      // The colour is read afresh at each step, so red, green and
                                      // blue changes made during the fade survive.
                                      engine::Color k = sprite->color();
                                      k.a = a;
                                      sprite->SetColor(k);
                                  },
                                  end, m_duration)
            .SetTarget(sprite);
    }
    CanvasGroup* group = m_canvas.Get();
    if (!group) return {};  // the group was added to a node that refused it
    group->SetAlpha(StartValue(group->alpha(), from, to));
    return engine::Tweens::To([group] { return group->alpha(); }, [group](float a) { group->SetAlpha(a); }, end, m_duration)
        .SetTarget(group);
}

void TweenAlpha::OnReset() {
    TweenBase::OnReset();
    if (SpriteRenderer* sprite = m_sprite.Get()) {
        engine::Color c = sprite->color();
        c.a = m_startAlpha;
        sprite->SetColor(c);
    } else if (CanvasGroup* group = m_canvas.Get()) {
        group->SetAlpha(m_startAlpha);
    }
}

static const engine::ComponentRegistration tweenAlphaReg =
    engine::ComponentRegistry::Register<TweenAlpha, TweenBase>("TweenAlpha")
        .Field("from", &TweenAlpha::from)
        .Field("to", &TweenAlpha::to);

}  // namespace framework
