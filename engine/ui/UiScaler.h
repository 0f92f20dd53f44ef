#pragma once
#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine {

// The screen the UI is drawn on, in pixels. The player sets it from its window; headless runs
// and tests keep the default or set their own.
class TOMEVA_API Screen {
public:
    static int width();
    static int height();
    static void SetSize(int width, int height);
};

// Scales the UI root to the screen. On its node's rect placement it sets a size in reference
// units and a scale, and centres the root on the screen, so that a point in screen pixels is the
// same point in the UI root's world space (pointer positions need no conversion).
class TOMEVA_API UiScaler : public Component {
public:
    enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };

    ScaleMode scaleMode() const { return scaleMode_; }
    void SetScaleMode(ScaleMode m) { scaleMode_ = m; }
    Vector2 referenceResolution() const { return referenceResolution_; }
    void SetReferenceResolution(Vector2 r) { referenceResolution_ = r; }
    // 0 matches the width, 1 the height, between them a blend of the two (in log space).
    float matchWidthOrHeight() const { return matchWidthOrHeight_; }
    void SetMatchWidthOrHeight(float m) { matchWidthOrHeight_ = m; }

    // The scale for a screen of this size.
    float ScaleFactor(Vector2 screen) const;
    // Applies the current screen size to the node now (it also runs every frame).
    void Apply();

protected:
    void OnEnable() override { Apply(); }
    void Update() override { Apply(); }

private:
    ScaleMode scaleMode_ = ScaleMode::ScaleWithScreenSize;
    Vector2 referenceResolution_{800, 600};
    float matchWidthOrHeight_ = 0;
};

}  // namespace engine
