#pragma once
#include "engine/Export.h"
#include "engine/core/Component.h"

namespace engine {

// Group opacity over a UI subtree: its alpha multiplies the alpha of every graphic below; with
// interactable off the buttons below ignore clicks; with blocksRaycasts off the pointer passes
// through every graphic below. ignoreParentGroups stops the walk up to enclosing groups.
class TOMEVA_API CanvasGroup : public Component {
public:
    float alpha() const { return alpha_; }
    void SetAlpha(float a);  // clamped to 0..1
    bool interactable() const { return interactable_; }
    void SetInteractable(bool on) { interactable_ = on; }
    bool blocksRaycasts() const { return blocksRaycasts_; }
    void SetBlocksRaycasts(bool on) { blocksRaycasts_ = on; }
    bool ignoreParentGroups() const { return ignoreParentGroups_; }
    void SetIgnoreParentGroups(bool on) { ignoreParentGroups_ = on; }

    // The effective values at a node: the product of the alphas and the conjunction of the
    // switches of the enabled groups on it and above it (up to one that ignores its parents).
    static float EffectiveAlpha(const Node& node);
    static bool IsInteractable(const Node& node);
    static bool BlocksRaycasts(const Node& node);

private:
    float alpha_ = 1;
    bool interactable_ = true;
    bool blocksRaycasts_ = true;
    bool ignoreParentGroups_ = false;
};

}  // namespace engine
