/*
 * Sets properties on UI components and reads back what they derive from them, without any pointer
 * input. It covers how groups combine along the parent chain, how values out of range are brought
 * back into it, and how the scaler turns a screen size into a factor for the root.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/UiScaler.h"

namespace {

using namespace engine;

class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override { FrameLoop::ResetWorld(); }
    void TearDown() override { FrameLoop::ResetWorld(); }
};

TEST_F(ComponentsTest, GroupsMultiplyAlphaAndAndTheirSwitchesUpToOneThatIgnoresParents) {
    Node* top = Node::Create("top");
    Node* mid = Node::Create("mid", top);
    Node* leaf = Node::Create("leaf", mid);
    auto* g1 = top->AddComponent<CanvasGroup>();
    auto* g2 = mid->AddComponent<CanvasGroup>();
    // The leaf has no group of its own, so it gets the product of the two above it: 0.5 * 0.5 =
    // 0.25.
    g1->SetAlpha(0.5f);
    g2->SetAlpha(0.5f);
    g1->SetInteractable(false);
    EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(*leaf), 0.25f);
    EXPECT_FALSE(CanvasGroup::IsInteractable(*leaf));
    EXPECT_TRUE(CanvasGroup::BlocksRaycasts(*leaf));
    // Cuts the chain at mid, so the alpha and the switch of the top group no longer reach the
    // leaf.
    g2->SetIgnoreParentGroups(true);
    EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(*leaf), 0.5f);
    EXPECT_TRUE(CanvasGroup::IsInteractable(*leaf));
    // The 0.5 now comes from the top group. The ignore flag goes out of force together with its
    // group, which is why the leaf cannot be interacted with again.
    g2->SetEnabled(false);
    EXPECT_FLOAT_EQ(CanvasGroup::EffectiveAlpha(*leaf), 0.5f) << "a disabled group counts for nothing";
    EXPECT_FALSE(CanvasGroup::IsInteractable(*leaf));
    g1->SetAlpha(7);
    EXPECT_EQ(g1->alpha(), 1);
    g1->SetAlpha(std::nanf(""));
    EXPECT_EQ(g1->alpha(), 0);
}

TEST_F(ComponentsTest, FillAmountStaysWithinZeroAndOne) {
    auto* image = Node::Create("img")->AddComponent<Image>();
    // NaN has to become a real number, here 0, while infinity clamps to 1 like any value that is
    // too large.
    for (auto [in, out] : std::vector<std::pair<float, float>>{{0.3f, 0.3f}, {-1, 0}, {2, 1}, {std::nanf(""), 0}, {INFINITY, 1}}) {
        image->SetFillAmount(in);
        EXPECT_EQ(image->fillAmount(), out) << in;
    }
    EXPECT_EQ(image->preferredWidth(), 0) << "no sprite";
    image->SetSprite(Sprite::Create(std::make_shared<Texture2D>(8, 4), {0, 0, 8, 4}, {0.5f, 0.5f}));
    EXPECT_EQ(image->preferredWidth(), 8);
    EXPECT_EQ(image->preferredHeight(), 4);
}

TEST_F(ComponentsTest, ScalerMatchesWidthHeightOrABlendAndMapsScreenPixelsToTheRoot) {
    Node* root = Node::Create("root");
    auto* rect = root->AddComponent<RectPlacement>();
    auto* scaler = root->AddComponent<UiScaler>();
    scaler->SetReferenceResolution({800, 600});
    struct Case {
        float match;
        Vector2 screen;
        float factor;
    };
    // The reference is 800 by 600. On a 1600 by 600 screen the width gives 2 and the height gives
    // 1; an even blend is their geometric mean, the square root of 2.
    for (const Case& c : std::vector<Case>{{0, {1600, 600}, 2}, {1, {1600, 600}, 1}, {0.5f, {1600, 600}, std::sqrt(2.0f)},
                                           {0, {400, 1200}, 0.5f}})
    {
        scaler->SetMatchWidthOrHeight(c.match);
        EXPECT_NEAR(scaler->ScaleFactor(c.screen), c.factor, 1e-5) << c.match;
    }
    Screen::SetSize(1600, 1200);
    scaler->SetMatchWidthOrHeight(0);
    // With a factor of 1600 / 800 = 2, the root is 800 by 600 in its own units and 1600 by 1200 in
    // world space.
    scaler->Apply();
    EXPECT_EQ(rect->rect().size(), (Vector2{800, 600}));
    Vector3 corners[4];
    rect->GetWorldCorners(corners);
    EXPECT_EQ(corners[0], (Vector3{0, 0, 0}));
    EXPECT_EQ(corners[2], (Vector3{1600, 1200, 0})) << "the root covers the screen in pixels";
    scaler->SetScaleMode(UiScaler::ScaleMode::ConstantPixelSize);
    EXPECT_EQ(scaler->ScaleFactor({1600, 1200}), 1);
    Screen::SetSize(1280, 720);
}

}  // namespace
