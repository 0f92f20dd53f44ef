// The eight tween components on real nodes with real UI components, driven by frame ticks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/Text.h"
#include "framework/ui/TweenAlpha.h"
#include "framework/ui/TweenColor.h"
#include "framework/ui/TweenFillAmount.h"
#include "framework/ui/TweenPosition.h"
#include "framework/ui/TweenRotation.h"
#include "framework/ui/TweenScale.h"
#include "framework/ui/TweenSize.h"
#include "tests/framework/ui/TweenTestKit.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using namespace framework;
using tween_test::Near;
using tween_test::StateLog;

namespace {

// Fixture for the eight component kinds. Values below rest on a frame step of 0.1 s and on runs
// that last 1 s unless a delay is set, so Frames(5) lands halfway and Frames(10) at the end.
class TweenComponentsTest : public tween_test::TweenFixture {
protected:
    // Adds T to `node` with its fields set by `setup` before it awakes; auto start off.
    template <class T, class F>
    T* Add(Node* node, F&& setup) {
        // The earlier state is restored afterwards, not forced to active, so a node that came in
        // inactive stays inactive.
        const bool was = node->activeSelf();
        node->SetActive(false);
        T* t = node->AddComponent<T>();
        t->autoStart = false;
        setup(*t);
        // The listeners are attached while the node is still inactive, so an event raised on
        // awaking would be recorded too.
        log.Attach(*t);
        node->SetActive(was);
        return t;
    }
    // Shared by all components a test adds, so lines pile up across loop cases. The listeners hold
    // a raw pointer to it, which stays valid because TearDown resets the world before the
    // fixture's members go.
    StateLog log;
};

// Compares all four channels, alpha included, because several tests depend on alpha moving apart
// from the colour.
bool NearColor(Color a, Color b) {
    return std::fabs(a.r - b.r) < 1e-3f && std::fabs(a.g - b.g) < 1e-3f && std::fabs(a.b - b.b) < 1e-3f &&
           std::fabs(a.a - b.a) < 1e-3f;
}

TEST_F(TweenComponentsTest, ColourOnANodeWithNothingToColourMakesNoTweenButStillStarts) {
    Node* n = Node::Create("bare");
    auto* t = Add<TweenColor>(n, [](TweenColor& c) { c.to = Color::White(); });
    t->PlayForward();
    EXPECT_FALSE(t->tween().IsActive());
    EXPECT_FALSE(t->playing());
    // The start event is reported although no tween was made, so a start alone does not prove that
    // something is moving.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start+"}));
    // Two seconds, twice the usual run, and no completion follows: without a tween nothing ever
    // ends.
    Frames(20);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start+"}));
}

TEST_F(TweenComponentsTest, ColourPrefersTheSpriteAndElseTheGraphicAndResetsToFrom) {
    Node* s = Node::Create("sprite");
    auto* sprite = s->AddComponent<SpriteRenderer>();
    Node* g = UiNode("text");
    auto* text = g->AddComponent<Text>();
    // The same tween runs on both kinds of target. The first node has a sprite renderer, the
    // second a text graphic, and both must show the same numbers.
    for (Node* n : {s, g}) {
        auto* t = Add<TweenColor>(n, [](TweenColor& c) {
            c.from = {1, 0, 0, 1};
            c.to = {0, 0, 1, 0};
        });
        t->PlayForward();
        Frames(5);
        Color now = n == s ? sprite->color() : text->color();
        // Halfway between (1, 0, 0, 1) and (0, 0, 1, 0), so red has dropped to 0.5, blue has risen
        // to 0.5 and alpha is 0.5.
        EXPECT_TRUE(NearColor(now, {0.5f, 0, 0.5f, 0.5f}));
        // Kill(true) asks for a reset. For colour that means `from`, not the colour the target had
        // before the play.
        t->Kill(true);
        now = n == s ? sprite->color() : text->color();
        EXPECT_TRUE(NearColor(now, {1, 0, 0, 1}));
    }
}

TEST_F(TweenComponentsTest, AlphaFadesASpriteOrAGroupAndAddsAGroupWhenThereIsNeither) {
    // A sprite: only its alpha moves; a reset puts alpha 1 back whatever `from` was.
    Node* s = Node::Create("sprite");
    auto* sprite = s->AddComponent<SpriteRenderer>();
    sprite->SetColor({0.2f, 0.4f, 0.6f, 0.8f});
    auto* fade = Add<TweenAlpha>(s, [](TweenAlpha& a) {
        a.from = 0.5f;
        a.to = 0;
    });
    fade->PlayForward();
    Frames(5);
    // Alpha is halfway from 0.5 to 0, thus 0.25. The sprite's earlier 0.8 plays no part, and red,
    // green and blue keep their values.
    EXPECT_TRUE(NearColor(sprite->color(), {0.2f, 0.4f, 0.6f, 0.25f}));
    fade->Kill(true);
    EXPECT_TRUE(NearColor(sprite->color(), {0.2f, 0.4f, 0.6f, 1}));

    // A group found when the component was created: its opacity then is what a reset restores.
    Node* grouped = UiNode("grouped");
    // The opacity must be set before the tween is added, since 0.7 is what the later reset has to
    // bring back.
    grouped->AddComponent<CanvasGroup>()->SetAlpha(0.7f);
    auto* groupFade = Add<TweenAlpha>(grouped, [](TweenAlpha&) {});
    groupFade->PlayForward();
    Frames(5);
    // With the fields untouched the fade goes from 0 to 1, so 0.5 is the halfway value and 0.7 is
    // ignored while playing.
    EXPECT_NEAR(grouped->GetComponent<CanvasGroup>()->alpha(), 0.5f, 1e-4);
    groupFade->Kill(true);
    EXPECT_NEAR(grouped->GetComponent<CanvasGroup>()->alpha(), 0.7f, 1e-6);

    // Neither: a group is added and faded.
    Node* bare = UiNode("bare");
    auto* added = Add<TweenAlpha>(bare, [](TweenAlpha&) {});
    // Adding the tween leaves the node as it was; the group first appears when the tween is
    // played.
    EXPECT_EQ(bare->GetComponent<CanvasGroup>(), nullptr);
    added->PlayForward();
    auto* group = bare->GetComponent<CanvasGroup>();
    ASSERT_NE(group, nullptr);
    // Start values are written inside the play call, before a frame has passed.
    EXPECT_EQ(group->alpha(), 0);
    Frames(10);
    EXPECT_EQ(group->alpha(), 1);
}

TEST_F(TweenComponentsTest, FillAmountAddsAnImageWhenMissingAndResetsToFrom) {
    Node* n = UiNode("bar");
    auto* t = Add<TweenFillAmount>(n, [](TweenFillAmount& f) {
        f.from = 0.25f;
        f.to = 0.75f;
    });
    t->PlayForward();
    auto* image = n->GetComponent<Image>();
    ASSERT_NE(image, nullptr);
    // The image was created by the play call itself and already shows `from`, so this can be an
    // exact comparison.
    EXPECT_EQ(image->fillAmount(), 0.25f);
    Frames(5);
    EXPECT_NEAR(image->fillAmount(), 0.5f, 1e-4);
    // Reversing in mid-run does not continue from the current 0.5. It starts over at `to`, 0.75.
    t->PlayReverse();
    EXPECT_EQ(image->fillAmount(), 0.75f);
    Frames(2);
    // The reset goes to `from` even though this run was backward and had started at `to`.
    t->Kill(true);
    EXPECT_EQ(image->fillAmount(), 0.25f);
}

TEST_F(TweenComponentsTest, PositionNeedsAUiNodeAndAFreeAxis) {
    struct Case {
        bool ui, lockX, lockY;
        bool tweens;
    };
    // The cases are a node without UI layout, a UI node with both axes locked, and a UI node with
    // y free. The last is the one that gets a tween.
    for (Case c : {Case{false, false, false, false}, Case{true, true, true, false}, Case{true, false, false, true}}) {
        Node* n = c.ui ? UiNode("p") : Node::Create("p");
        auto* t = Add<TweenPosition>(n, [&](TweenPosition& p) {
            p.to = {10, 10};
            p.lockX = c.lockX;
            p.lockY = c.lockY;
        });
        t->PlayForward();
        EXPECT_EQ(t->tween().IsActive(), c.tweens);
        // Checked with back() because the log keeps the lines of earlier cases. The start is
        // reported in all three, tween or not.
        EXPECT_EQ(log.lines.back(), "start+");
        DestroyImmediate(n);
    }
}

TEST_F(TweenComponentsTest, PositionWithALockedAxisKeepsTheCurrentCoordinateThroughout) {
    Node* n = UiNode("p");
    auto* r = n->GetComponent<RectPlacement>();
    r->SetAnchoredPosition({7, 3});
    auto* t = Add<TweenPosition>(n, [](TweenPosition& p) {
        p.from = {0, 0};
        p.to = {100, 50};
        p.lockX = true;
    });
    t->PlayForward();
    for (int i = 0; i < 10; ++i) {
        // Checked before the frame is stepped, so the first pass also proves that jumping to the
        // start value leaves x at 7 rather than taking 0 from `from`.
        EXPECT_NEAR(r->anchoredPosition().x, 7, 1e-4) << i;
        Frames(1);
    }
    // The free axis ran its full way from 0 to 50, while x ended at neither 0 nor 100.
    EXPECT_TRUE(Near(r->anchoredPosition(), {7, 50}));
}

TEST_F(TweenComponentsTest, PositionStartAndEndByCase) {
    // The anchored position starts at c = (5, 5); from (1, 2), to (10, 20).
    struct Case {
        const char* name;
        bool currentAsFrom, forward, additive;
        Vector2 start, end;
    };
    // Additive makes the far end from + to, (1 + 10, 2 + 20) = (11, 22), even when the run begins
    // at the current position. Using the current position replaces the start in either direction,
    // so a backward run then goes from (5, 5) to `from`, and the additive flag no longer shows in
    // the result.
    const std::vector<Case> cases = {
        {"current forward", true, true, false, {5, 5}, {10, 20}},
        {"current forward additive", true, true, true, {5, 5}, {11, 22}},
        {"current backward additive", true, false, true, {5, 5}, {1, 2}},
        {"forward", false, true, false, {1, 2}, {10, 20}},
        {"backward additive", false, false, true, {11, 22}, {1, 2}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Node* n = UiNode("p");
        n->GetComponent<RectPlacement>()->SetAnchoredPosition({5, 5});
        auto* t = Add<TweenPosition>(n, [&](TweenPosition& p) {
            p.from = {1, 2};
            p.to = {10, 20};
            p.currentAsFrom = k.currentAsFrom;
            p.toAsAdditive = k.additive;
        });
        t->Play(k.forward);
        // No frame has passed yet, so this checks the start value written by Play itself.
        EXPECT_TRUE(Near(n->GetComponent<RectPlacement>()->anchoredPosition(), k.start));
        Frames(10);
        EXPECT_TRUE(Near(n->GetComponent<RectPlacement>()->anchoredPosition(), k.end));
        DestroyImmediate(n);
    }
}

TEST_F(TweenComponentsTest, Position3DStartAndEndByCase) {
    // The local position starts at c = (5, 5, 5); from (1, 2, 3), to (10, 20, 30).
    struct Case {
        const char* name;
        bool currentAsFrom, forward, additive, lockY;
        Vector3 start, end;
    };
    // Unlike the 2D component, an additive run from the current position is relative to that
    // position: forward ends at 5 + 10 = 15 on x, backward at 5 - 10 = -5. Without the current
    // position, additive still means from + to, so a backward run starts at (11, 22, 33). A locked
    // y stays at 5 at both ends.
    const std::vector<Case> cases = {
        {"current backward additive: c - to", true, false, true, false, {5, 5, 5}, {-5, -15, -25}},
        {"current forward additive: c + to", true, true, true, false, {5, 5, 5}, {15, 25, 35}},
        {"current backward", true, false, false, false, {5, 5, 5}, {1, 2, 3}},
        {"backward additive", false, false, true, false, {11, 22, 33}, {1, 2, 3}},
        {"forward, y locked", false, true, false, true, {1, 5, 3}, {10, 5, 30}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // A plain node is enough here: this component moves the local position and needs no rect
        // placement.
        Node* n = Node::Create("p");
        n->SetLocalPosition({5, 5, 5});
        auto* t = Add<TweenPosition3D>(n, [&](TweenPosition3D& p) {
            p.from = {1, 2, 3};
            p.to = {10, 20, 30};
            p.currentAsFrom = k.currentAsFrom;
            p.toAsAdditive = k.additive;
            p.lockY = k.lockY;
        });
        t->Play(k.forward);
        EXPECT_TRUE(Near(n->localPosition(), k.start));
        Frames(10);
        EXPECT_TRUE(Near(n->localPosition(), k.end));
        DestroyImmediate(n);
    }
    Node* n = Node::Create("locked");
    // With all three axes locked there is nothing left to move, so no tween is made.
    auto* t = Add<TweenPosition3D>(n, [](TweenPosition3D& p) { p.lockX = p.lockY = p.lockZ = true; });
    t->PlayForward();
    EXPECT_FALSE(t->tween().IsActive());
}

TEST_F(TweenComponentsTest, RotationTurnsEachAxisTheShortWayAndResetsToTheCapturedAngles) {
    Node* n = Node::Create("r");
    n->SetLocalEulerAngles({0, 30, 0});
    auto* t = Add<TweenRotation>(n, [](TweenRotation& r) {
        r.from = {0, 350, 0};
        r.to = {0, 10, 0};
    });
    // This frame has to come before the play, otherwise the angles to return to would not be the
    // 30 degrees set above.
    Frames(1);  // captures the start angles
    t->PlayForward();
    Frames(5);
    // Halfway the short way from 350 to 10 is 0, not 180.
    float y = n->localEulerAngles().y;
    // The angle sits on the wrap, so a rounding error may show as just above 0 or just below 360,
    // and both are accepted.
    EXPECT_TRUE(y < 1e-2f || y > 360 - 1e-2f) << y;
    Frames(5);
    EXPECT_NEAR(n->localEulerAngles().y, 10, 1e-2);
    // The run has already reached 10, yet the reset still works. It restores the captured 30 and
    // not the 350 in `from`.
    t->Kill(true);
    EXPECT_NEAR(n->localEulerAngles().y, 30, 1e-2);
    // World space under a turned parent.
    Node* parent = Node::Create("parent");
    parent->SetLocalEulerAngles({0, 90, 0});
    Node* child = Node::Create("child", parent);
    auto* w = Add<TweenRotation>(child, [](TweenRotation& r) {
        r.to = {0, 45, 0};
        r.useWorldSpace = true;
    });
    w->PlayForward();
    Frames(10);
    // The world angle must be 45 although the parent adds 90, so the local angle becomes 45 - 90 =
    // -45, read back as 315.
    EXPECT_NEAR(child->eulerAngles().y, 45, 1e-2);
    EXPECT_NEAR(child->localEulerAngles().y, 315, 1e-2);
}

TEST_F(TweenComponentsTest, SizeMovesOnlyItsActiveAxesAndKeepsTheAnchors) {
    Node* parent = UiNode("parent");
    Node* n = UiNode("s", parent);
    auto* r = n->GetComponent<RectPlacement>();
    r->SetSizeWithCurrentAnchors(Axis::Horizontal, 37);
    r->SetSizeWithCurrentAnchors(Axis::Vertical, 10);
    auto* t = Add<TweenSize>(n, [](TweenSize& s) {
        // x is 0 in both fields, which leaves the width out of the animation. If it were animated,
        // the width would collapse from 37 to 0.
        s.from = {0, 50};
        s.to = {0, 100};
    });
    Frames(1);
    t->PlayForward();
    EXPECT_EQ(r->rect().height, 50);
    for (int i = 0; i < 10; ++i) {
        Frames(1);
        // Compared exactly and after each frame, so even a brief write to the width would show.
        EXPECT_EQ(r->rect().width, 37) << i;
    }
    EXPECT_NEAR(r->rect().height, 100, 1e-3);
    EXPECT_EQ(r->anchorMin(), (Vector2{0.5f, 0.5f}));
    // The size returns to the 37 by 10 from before the play, not to the height of 50 in `from`.
    t->Kill(true);
    EXPECT_NEAR(r->rect().height, 10, 1e-3);
    EXPECT_NEAR(r->rect().width, 37, 1e-3);
    // On a node without UI layout there is nothing to size.
    Node* plain = Node::Create("plain");
    auto* none = Add<TweenSize>(plain, [](TweenSize& s) { s.to = {5, 5}; });
    none->PlayForward();
    EXPECT_FALSE(none->tween().IsActive());
}

TEST_F(TweenComponentsTest, SizeFromCurrentAndBackwardAdditive) {
    Node* n = UiNode("s");
    auto* r = n->GetComponent<RectPlacement>();
    r->SetSizeDelta({40, 60});
    auto* t = Add<TweenSize>(n, [](TweenSize& s) {
        s.from = {10, 10};
        s.to = {20, 30};
        s.toAsAdditive = true;
    });
    t->PlayReverse();
    // Backward and additive starts at from + to, (10 + 20, 10 + 30) = (30, 40). The 40 by 60 set
    // before is not used.
    EXPECT_TRUE(Near(r->sizeDelta(), {30, 40}));
    Frames(10);
    EXPECT_TRUE(Near(r->sizeDelta(), {10, 10}));
    // Fields may be changed between plays, and the next play picks them up. The last run ended at
    // (10, 10), so the current size equals `from` here and the end is again (30, 40).
    t->currentAsFrom = true;
    t->PlayForward();
    EXPECT_TRUE(Near(r->sizeDelta(), {10, 10}));
    Frames(10);
    EXPECT_TRUE(Near(r->sizeDelta(), {30, 40}));
}

TEST_F(TweenComponentsTest, ADelayedTweenShowsItsStartValueAtOnceAndHoldsIt) {
    Node* n = UiNode("bar");
    auto* image = n->AddComponent<Image>();
    image->SetFillAmount(0.9f);
    auto* t = Add<TweenFillAmount>(n, [](TweenFillAmount& f) {
        f.from = 0.1f;
        f.to = 0.6f;
        // Half a second is five frames, so the motion itself begins only after the first Frames(5)
        // below.
        f.SetDelayStart(0.5f);
    });
    t->PlayForward();
    // The 0.9 on the image is replaced at once instead of staying visible during the delay.
    EXPECT_EQ(image->fillAmount(), 0.1f);
    Frames(5);
    EXPECT_EQ(image->fillAmount(), 0.1f);
    Frames(5);
    // Ten frames minus five of delay leave half the run: 0.1 + 0.5 * 0.5 = 0.35.
    EXPECT_NEAR(image->fillAmount(), 0.35f, 1e-4);
}

TEST_F(TweenComponentsTest, AnimatedComponentDestroyedMidTweenIsNotTouched) {
    Node* n = UiNode("bar");
    auto* image = n->AddComponent<Image>();
    auto* t = Add<TweenFillAmount>(n, [](TweenFillAmount&) {});
    t->PlayForward();
    Frames(2);
    // Destroys the target while the tween component and its node live on, the reverse of the test
    // that destroys the tween component.
    DestroyImmediate(image);
    Frames(3);  // the sanitizer build catches a write into the destroyed image
    // The tween ends by itself once its target is gone; nobody called Kill.
    EXPECT_FALSE(t->tween().IsActive());
    // Playing again finds no image and adds a new one.
    t->PlayForward();
    ASSERT_NE(n->GetComponent<Image>(), nullptr);
    Frames(10);
    EXPECT_EQ(n->GetComponent<Image>()->fillAmount(), 1);
}

// Destroying a tween component does not stop the motion it began, so the motion must work without
// reading the component again.
TEST_F(TweenComponentsTest, EveryComponentDestroyedMidTweenLeavesItsMotionRunningToTheEnd) {
    struct Case {
        const char* kind;
        // Returns the base type so that one loop can drive all eight kinds.
        std::function<TweenBase*(Node*)> add;
        // Takes the node and not the tween, because the tween component no longer exists when the
        // end is checked.
        std::function<bool(Node*)> atEnd;
    };
    const std::vector<Case> cases = {
        {"scale", [this](Node* n) { return Add<TweenScale>(n, [](TweenScale& t) { t.to = {2, 2, 2}; }); },
         [](Node* n) { return Near(n->localScale(), {2, 2, 2}); }},
        {"position", [this](Node* n) { return Add<TweenPosition>(n, [](TweenPosition& t) { t.to = {10, 20}; }); },
         [](Node* n) { return Near(n->GetComponent<RectPlacement>()->anchoredPosition(), {10, 20}); }},
        {"position 3D", [this](Node* n) { return Add<TweenPosition3D>(n, [](TweenPosition3D& t) { t.to = {1, 2, 3}; }); },
         [](Node* n) { return Near(n->localPosition(), {1, 2, 3}); }},
        {"rotation", [this](Node* n) { return Add<TweenRotation>(n, [](TweenRotation& t) { t.to = {0, 0, 90}; }); },
         [](Node* n) { return Near(n->localEulerAngles(), {0, 0, 90}, 1e-2f); }},
        {"size", [this](Node* n) {
             return Add<TweenSize>(n, [](TweenSize& t) {
                 t.from = {10, 10};
                 t.to = {30, 40};
             });
         },
         [](Node* n) { return Near(n->GetComponent<RectPlacement>()->sizeDelta(), {30, 40}); }},
        {"alpha", [this](Node* n) { return Add<TweenAlpha>(n, [](TweenAlpha&) {}); },
         [](Node* n) { return n->GetComponent<CanvasGroup>()->alpha() == 1; }},
        {"colour", [this](Node* n) {
             // Colour does not create its target, unlike alpha and fill, so the image has to be
             // added first.
             n->AddComponent<Image>();
             return Add<TweenColor>(n, [](TweenColor& t) { t.to = {1, 1, 1, 1}; });
         },
         [](Node* n) { return NearColor(n->GetComponent<Image>()->color(), {1, 1, 1, 1}); }},
        {"fill", [this](Node* n) { return Add<TweenFillAmount>(n, [](TweenFillAmount&) {}); },
         [](Node* n) { return n->GetComponent<Image>()->fillAmount() == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Node* n = UiNode(c.kind);
        TweenBase* t = c.add(n);
        t->PlayForward();
        Frames(3);
        // The handle is copied out now, since `t` may not be used once the component is destroyed.
        Tween motion = t->tween();
        ASSERT_TRUE(motion.IsActive());
        // Shows that the end value was not there at 0.3 s, so reaching it later proves that the
        // motion went on.
        EXPECT_FALSE(c.atEnd(n));
        // Removes the start line, so whatever is found afterwards was sent after the destruction.
        log.lines.clear();
        DestroyImmediate(t);
        // Together with the three frames before, this makes 1.3 s, enough to pass the end of a
        // one-second run.
        Frames(10);  // under the sanitizer a write through the destroyed component fails here
        EXPECT_FALSE(motion.IsActive());
        EXPECT_TRUE(c.atEnd(n));
        EXPECT_TRUE(log.lines.empty()) << "no event of the destroyed component";
        DestroyImmediate(n);
    }
}

TEST_F(TweenComponentsTest, NonFiniteFieldsAnimateNothing) {
    testing_support::LogCapture quiet;
    Node* n = Node::Create("s");
    // One bad component is enough to refuse the whole tween, although y and z are ordinary
    // numbers.
    auto* t = Add<TweenScale>(n, [](TweenScale& s) { s.to = {NAN, 1, 1}; });
    t->PlayForward();
    EXPECT_FALSE(t->tween().IsActive());
    EXPECT_FALSE(t->playing());
    Frames(2);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start+"}));
}

}  // namespace
