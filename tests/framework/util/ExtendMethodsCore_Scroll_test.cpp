/*
 * Tests ScrollTo, which moves a scroll view by tweens until a target item sits in the middle of
 * the view. Build sets up view, content and item for each case, ScrollTo starts the tweens, and
 * Frames advances the clock by 0.1 s a step until they end. The tests then read the normalized
 * positions and the number of live tweens.
 */
#include "framework/util/ExtendMethodsCore_Scroll.h"

#include <gtest/gtest.h>

#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tween.h"

using namespace engine;
namespace emc = framework::ExtendMethodsCore;

namespace {

// A 100 x 100 scroll view over content of `contentSize`, its lower-left corner on the view's,
// with a target item centred at `at` in the content.
class ScrollToTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameLoop::ResetWorld();
        Tweens::KillAll();
    }
    // Tweens are stopped before the world goes, so none is left that refers to a destroyed view.
    void TearDown() override {
        Tweens::KillAll();
        FrameLoop::ResetWorld();
    }
    void Build(Vector2 contentSize, Vector2 at) {
        Node* view = Node::Create("view");
        view->AddComponent<RectPlacement>()->SetSizeDelta({100, 100});
        scroll = view->AddComponent<ScrollView>();
        Node* c = Node::Create("content", view);
        content = c->AddComponent<RectPlacement>();
        content->SetAnchorMin({0, 0});
        content->SetAnchorMax({0, 0});
        content->SetPivot({0, 1});  // a usual top-left pivot: ScrollTo measures from the corner anyway
        content->SetSizeDelta(contentSize);
        // With its pivot at the top left, the content must be raised by its own height for its
        // lower-left corner to meet the view's.
        content->SetAnchoredPosition({0, contentSize.y});
        scroll->SetContent(content);
        Node* t = Node::Create("item", c);
        target = t->AddComponent<RectPlacement>();
        target->SetAnchorMin({0, 0});
        target->SetAnchorMax({0, 0});
        target->SetSizeDelta({10, 10});
        target->SetAnchoredPosition(at);
        scroll->SetNormalizedPosition({0, 0});
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) FrameLoop::Step(0.1);
    }

    ScrollView* scroll = nullptr;
    RectPlacement* content = nullptr;
    RectPlacement* target = nullptr;
};

TEST_F(ScrollToTest, TweensBothAxesToBringTheTargetIntoTheMiddle) {
    struct Case {
        const char* name;
        Vector2 at;
        Vector2 expected;
    };
    // The expected value is (target - half the view) / (content - view). For (300,200) this is
    // (300-50)/(400-100) and (200-50)/(300-100). At 390 it would be 340/300, so it is clamped to
    // 1.
    const std::vector<Case> cases = {
        {"inside", {300, 200}, {250.0f / 300, 150.0f / 200}},
        {"near the start: clamped to 0", {20, 10}, {0, 0}},
        {"beyond the end: clamped to 1", {390, 290}, {1, 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Build({400, 300}, k.at);
        const Vector2 pivot = content->pivot();
        emc::ScrollTo(scroll, target, 0.5f);
        EXPECT_EQ(content->pivot(), pivot);
        // There is one tween per axis, even in the case that starts at 0 and stays there.
        EXPECT_EQ(Tweens::ActiveCount(), 2);
        // Six steps make 0.6 s, just past the 0.5 s duration.
        Frames(6);
        EXPECT_NEAR(scroll->horizontalNormalizedPosition(), k.expected.x, 1e-3);
        EXPECT_NEAR(scroll->verticalNormalizedPosition(), k.expected.y, 1e-3);
        EXPECT_EQ(Tweens::ActiveCount(), 0);
        DestroyImmediate(&scroll->GetNode());
    }
}

TEST_F(ScrollToTest, AbsentPartsAndContentNoLargerThanTheViewDoNothing) {
    // Content 80 high in a view 100 high leaves no vertical range to divide by.
    Build({400, 80}, {300, 40});
    emc::ScrollTo(nullptr, target, 1);
    emc::ScrollTo(scroll, nullptr, 1);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
    emc::ScrollTo(scroll, target, 0.5f);
    EXPECT_EQ(Tweens::ActiveCount(), 1);  // only the horizontal axis has room to scroll
    Frames(6);
    EXPECT_NEAR(scroll->horizontalNormalizedPosition(), 250.0f / 300, 1e-3);
    scroll->SetContent(nullptr);
    emc::ScrollTo(scroll, target, 0.5f);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(ScrollToTest, AScrollViewDestroyedMidScrollIsLeftAlone) {
    Build({400, 300}, {300, 200});
    emc::ScrollTo(scroll, target, 1);
    Frames(2);
    DestroyImmediate(&scroll->GetNode());
    // Only 0.5 s of the 1 s scroll has passed by now, so a count of 0 means the tweens were
    // dropped, not finished.
    Frames(3);  // the sanitizer build catches a write into the destroyed view
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

}  // namespace
