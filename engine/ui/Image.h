#pragma once
#include <memory>

#include "engine/Export.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/Sprite.h"

namespace engine {

// A UI image: a sprite tinted by the colour, drawn whole or filled up to an amount.
class TOMEVA_API Image : public Graphic, public ILayoutElement {
public:
    enum class Type { Simple, Sliced, Tiled, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

    const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<Sprite> s) { sprite_ = std::move(s); }
    Type type() const { return type_; }
    void SetType(Type t) { type_ = t; }
    FillMethod fillMethod() const { return fillMethod_; }
    void SetFillMethod(FillMethod m) { fillMethod_ = m; }
    // Which edge or corner the fill starts from (0..3, by fill method).
    int fillOrigin() const { return fillOrigin_; }
    void SetFillOrigin(int origin) { fillOrigin_ = origin; }
    bool fillClockwise() const { return fillClockwise_; }
    void SetFillClockwise(bool cw) { fillClockwise_ = cw; }
    // 0..1; values outside are clamped, NaN reads as 0.
    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float amount);
    bool preserveAspect() const { return preserveAspect_; }
    void SetPreserveAspect(bool on) { preserveAspect_ = on; }

    // The sprite's pixel size (0 without a sprite).
    float preferredWidth() const override;
    float preferredHeight() const override;

private:
    std::shared_ptr<Sprite> sprite_;
    Type type_ = Type::Simple;
    FillMethod fillMethod_ = FillMethod::Radial360;
    int fillOrigin_ = 0;
    bool fillClockwise_ = true;
    float fillAmount_ = 1;
    bool preserveAspect_ = false;
};

}  // namespace engine
