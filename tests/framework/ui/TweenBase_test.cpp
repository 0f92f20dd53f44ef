// The life of a tween component, shown on TweenScale (it touches nothing but the node's scale).
#include "framework/ui/TweenBase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"

#include "framework/ui/TweenScale.h"
#include "tests/framework/ui/TweenTestKit.h"

using namespace engine;
using framework::TweenScale;
using tween_test::Near;
using tween_test::StateLog;

namespace {

// Builds the tween that the tests share and logs its events. The expected values follow from steps
// of a tenth of a second: one frame moves the scale by 0.1, so three frames from 1 give 1.3. In
// the log the sign is the bool passed to the listener, and its meaning depends on the event:
// forward for start and complete, with reset for kill, an even cycle for step.
class TweenBaseTest : public tween_test::TweenFixture {
protected:
    // A scale tween from 1 to 2 over one second (ten frames), added to a fresh node.
    TweenScale* MakeScale(bool autoStart = true, const char* name = "box") {
        // Replaces the fixture's node pointer, so ScaleX reads the node made last. A test that
        // builds several in a loop destroys each one before the next.
        node = Node::Create(name);
        node->SetActive(false);  // set the fields before the component awakes
        auto* t = node->AddComponent<TweenScale>();
        t->from = {1, 1, 1};
        t->to = {2, 2, 2};
        t->autoStart = autoStart;
        // Attached before the node is activated, so an event raised during activation would be
        // logged too.
        log.Attach(*t);
        node->SetActive(true);
        return t;
    }
    float ScaleX() const { return node->localScale().x; }

    Node* node = nullptr;
    StateLog log;
};

TEST_F(TweenBaseTest, AutoStartPlaysForwardOnceTheSceneStarts) {
    TweenScale* t = MakeScale();
    // Activation alone starts nothing; the play call comes with the first frame.
    EXPECT_TRUE(log.lines.empty());
    Frames(1);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start+"}));
    EXPECT_TRUE(t->playing());
    EXPECT_NEAR(ScaleX(), 1.1f, 1e-4);  // the first tick moves the new tween too
    Frames(9);
    EXPECT_NEAR(ScaleX(), 2, 1e-6);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start+", "complete+"}));
    EXPECT_FALSE(t->playing());
    EXPECT_FALSE(t->tween().IsActive());
}

TEST_F(TweenBaseTest, WithoutAutoStartItWaitsForAPlayCall) {
    TweenScale* t = MakeScale(false);
    // A value outside the tween's range of 1 to 2 shows that an idle component writes nothing to
    // the node.
    node->SetLocalScale({3, 3, 3});
    Frames(3);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(ScaleX(), 3);
    t->PlayReverse();
    EXPECT_EQ(ScaleX(), 2);  // the start value at once: `to` when playing backward
    Frames(10);
    EXPECT_NEAR(ScaleX(), 1, 1e-6);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start-", "complete-"}));
}

TEST_F(TweenBaseTest, ChangingDurationOrDelayRestartsOnlyALoopingPlayingTween) {
    struct Case {
        bool loop;
        bool changeDelay;
    };
    // Both setters are tried on a looping and on a single tween. Only the looping one may be
    // replaced; the single one runs on with its old values.
    for (Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " delay " << c.changeDelay);
        TweenScale* t = MakeScale(false);
        t->loop = c.loop;
        t->loopCount = -1;
        t->PlayForward();
        Frames(3);
        // This handle tells a restarted tween from one that was left alone: after a restart it is
        // inactive, otherwise it still equals the component's own.
        Tween before = t->tween();
        log.lines.clear();
        if (c.changeDelay)
            t->SetDelayStart(0.5f);
        else
            t->SetDuration(2);
        if (c.loop) {
            // The start is reported at once, with no frame in between, even where the new delay is
            // 0.5 s.
            EXPECT_EQ(log.lines, (std::vector<std::string>{"start+"}));
            EXPECT_EQ(ScaleX(), 1);  // back at the start
            EXPECT_FALSE(before.IsActive());
            EXPECT_EQ(t->tween().Duration(), c.changeDelay ? 1 : 2);
            EXPECT_EQ(t->tween().Delay(), c.changeDelay ? 0.5f : 0);
        } else {
            EXPECT_TRUE(log.lines.empty());
            EXPECT_TRUE(before == t->tween());
            EXPECT_EQ(t->tween().Duration(), 1);
            // Still at the third of ten frames, because the new value was not applied to the
            // running tween.
            EXPECT_NEAR(ScaleX(), 1.3f, 1e-4);
        }
        // Writing the same value again does nothing.
        Tween now = t->tween();
        // A loop would restart here if the setters did not compare the new value with the old one
        // first.
        t->SetDelayStart(t->delayStart());
        t->SetDuration(t->duration());
        EXPECT_TRUE(now == t->tween());
        DestroyImmediate(node);
    }
}

TEST_F(TweenBaseTest, PlayWithOverridesKeepsTheFieldsAndOnlyOverridesAboveMinusOne) {
    TweenScale* t = MakeScale(false);
    t->SetDelayStart(0.3f);
    t->SetDuration(2);
    // -1 stands for "use the field", so the delay stays 0.3 and the duration 2. Zero is a real
    // override, as the next call shows.
    t->Play(true, -1, -1);
    EXPECT_EQ(t->tween().Delay(), 0.3f);
    EXPECT_EQ(t->tween().Duration(), 2);
    t->Play(true, 0, 0);
    EXPECT_EQ(t->tween().Delay(), 0);
    EXPECT_EQ(t->tween().Duration(), 0);
    // The overrides hold for one play only; the fields keep their values for the next.
    EXPECT_EQ(t->delayStart(), 0.3f);
    EXPECT_EQ(t->duration(), 2);
    Frames(1);
    EXPECT_EQ(ScaleX(), 2);  // no delay, no length: done on the first tick
    // Two plays give two starts, but the replaced tween reports neither a kill nor a completion.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start+", "start+", "complete+"}));
}

TEST_F(TweenBaseTest, PlayCompleteEndsAtOnceWithBothEventsInTheRequestedDirection) {
    for (bool forward : {true, false}) {
        log.lines.clear();
        TweenScale* t = MakeScale(false);
        // No frame runs in this test: the end value and both events must be there when the call
        // returns.
        t->PlayComplete(forward);
        EXPECT_EQ(ScaleX(), forward ? 2 : 1);
        const std::string d = forward ? "+" : "-";
        EXPECT_EQ(log.lines, (std::vector<std::string>{"start" + d, "complete" + d}));
        EXPECT_FALSE(t->playing());
        EXPECT_FALSE(t->tween().IsActive());
        DestroyImmediate(node);
    }
}

TEST_F(TweenBaseTest, KillWithResetRestoresTheScaleCapturedBeforeTheFirstTick) {
    TweenScale* t = MakeScale(false);
    node->SetLocalScale({0.5f, 0.5f, 0.5f});
    // The capture happens although nothing plays. It takes the node's own scale of 0.5, not the
    // `from` value of 1, and that is what a reset goes back to.
    Frames(1);  // start values captured here
    t->PlayForward();
    Frames(3);
    t->Kill(true);
    EXPECT_TRUE(Near(node->localScale(), {0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start+", "kill+"}));
    EXPECT_FALSE(t->playing());
    // Without reset the scale stays where the tween left it.
    t->PlayForward();
    // The play starts over from 1, so five frames give 1.5. The three frames after the kill would
    // bring it to 1.8 if the tween were still alive.
    Frames(5);
    t->Kill();
    EXPECT_NEAR(ScaleX(), 1.5f, 1e-4);
    Frames(3);
    EXPECT_NEAR(ScaleX(), 1.5f, 1e-4);
    EXPECT_EQ(log.lines.back(), "kill-");
}

TEST_F(TweenBaseTest, DeactivatingTheNodeResetsAndRestartsUnlessOneShot) {
    for (bool oneShot : {false, true}) {
        SCOPED_TRACE(oneShot ? "one shot" : "not one shot");
        log.lines.clear();
        TweenScale* t = MakeScale(true);
        t->oneShot = oneShot;
        node->SetLocalScale({0.5f, 0.5f, 0.5f});
        Frames(4);
        // Four frames have brought the scale to 1.4. A one-shot tween keeps that value and still
        // counts as playing; the other is reset to the captured 0.5 and stops.
        node->SetActive(false);
        if (oneShot) {
            EXPECT_NEAR(ScaleX(), 1.4f, 1e-4);
            EXPECT_TRUE(t->playing());
        } else {
            EXPECT_TRUE(Near(node->localScale(), {0.5f, 0.5f, 0.5f}));  // the captured start state
            EXPECT_FALSE(t->playing());
        }
        // These frames must not move the one-shot tween: it continues at 1.5 afterwards, not at
        // 1.8.
        Frames(3);
        node->SetActive(true);
        Frames(1);
        if (oneShot) {
            EXPECT_NEAR(ScaleX(), 1.5f, 1e-4);  // resumed where it was
            EXPECT_EQ(log.lines, (std::vector<std::string>{"start+"}));
        } else {
            EXPECT_NEAR(ScaleX(), 1.1f, 1e-4);  // restarted forward
            // Two starts and no kill between them: the reset on deactivation is not reported as
            // one.
            EXPECT_EQ(log.lines, (std::vector<std::string>{"start+", "start+"}));
        }
        // A paused tween stays paused across re-enabling.
        t->Pause();
        node->SetActive(false);
        node->SetActive(true);
        float held = ScaleX();
        Frames(2);
        // Checked for one shot only, since the other tween is reset when the node is deactivated.
        if (oneShot) {
            EXPECT_EQ(ScaleX(), held);
        }
        DestroyImmediate(node);
    }
}

TEST_F(TweenBaseTest, LoopingTweenReportsEachCycleByItsParity) {
    TweenScale* t = MakeScale(false);
    t->loop = true;
    t->loopCount = 2;
    t->loopType = LoopType::Yoyo;
    t->PlayForward();
    Frames(10);
    // The sign follows the number of finished cycles: one is odd and gives minus, two is even and
    // gives plus. The last cycle reports its step first and the completion after it.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start+", "step-"}));
    Frames(10);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"start+", "step-", "step+", "complete+"}));
    EXPECT_NEAR(ScaleX(), 1, 1e-6);  // back and forth: home again
}

TEST_F(TweenBaseTest, EndlessLoopReportsEveryCycleAndStopsOnlyWhenKilled) {
    TweenScale* t = MakeScale(false);
    t->loop = true;
    t->loopCount = -1;
    t->SetDuration(0.2f);
    t->PlayForward();
    // A cycle of 0.2 s takes two frames, so 20 frames finish 10 cycles. The signs alternate, so
    // both are counted.
    Frames(20);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "step+") + std::count(log.lines.begin(), log.lines.end(), "step-"), 10);
    EXPECT_TRUE(t->playing());
    t->Kill();
    EXPECT_FALSE(t->tween().IsActive());
}

TEST_F(TweenBaseTest, EaseCodeZeroUsesTheCurveOrElseLinear) {
    TweenScale* t = MakeScale(false);
    t->SetEase(Ease::Unset);
    t->PlayForward();
    Frames(3);
    EXPECT_NEAR(ScaleX(), 1.3f, 1e-4);
    // The curve reaches its full value at 0.3 of the time, so three frames give 2 where the linear
    // tween gave 1.3.
    t->curve.keys = {{0, 0}, {0.3f, 1}, {1, 1}};
    t->PlayForward();
    Frames(3);
    EXPECT_NEAR(ScaleX(), 2, 1e-4);
    // A set ease wins over the curve, whose keys are still there: 0.3 squared is 0.09, hence 1.09.
    t->SetEase(Ease::InQuad);
    t->PlayForward();
    Frames(3);
    EXPECT_NEAR(ScaleX(), 1.09f, 1e-4);
}

TEST_F(TweenBaseTest, TimeScaleAndRealTimeReachTheTween) {
    TweenScale* t = MakeScale(false);
    t->ignoreTimeScale = true;
    t->PlayForward();
    // Game time stands still from here, so any motion comes from real time.
    Time::SetTimeScale(0);
    Frames(2);
    EXPECT_NEAR(ScaleX(), 1.2f, 1e-4);
    // The tween's own scale applies even though the global one is ignored: two frames at half
    // speed add 0.1, from 1.2 to 1.3.
    t->SetTimeScale(0.5f);  // applied to the running tween
    Frames(2);
    EXPECT_NEAR(ScaleX(), 1.3f, 1e-4);
}

TEST_F(TweenBaseTest, PauseResumeAndToggle) {
    TweenScale* t = MakeScale(false);
    t->PlayForward();
    Frames(2);
    t->Pause();
    Frames(2);
    EXPECT_NEAR(ScaleX(), 1.2f, 1e-4);
    EXPECT_TRUE(t->paused());
    t->TogglePause();
    Frames(1);
    EXPECT_NEAR(ScaleX(), 1.3f, 1e-4);
    // With true, each of these two calls does what its name says first: this one pauses, the next
    // resumes. Only the second of the two frames moves the scale, from 1.3 to 1.4.
    t->PauseResum(true);
    Frames(1);
    t->ResumPause(true);
    Frames(1);
    EXPECT_NEAR(ScaleX(), 1.4f, 1e-4);
    EXPECT_FALSE(t->paused());
    // With no current tween only the flags change.
    t->Kill();
    t->Pause();
    EXPECT_TRUE(t->paused());
    t->Resum();
    EXPECT_FALSE(t->paused());
}

TEST_F(TweenBaseTest, ADestroyedComponentsTweenRunsToItsEndWithoutCallbacksAndADestroyedNodeStopsIt) {
    for (bool wholeNode : {false, true}) {
        SCOPED_TRACE(wholeNode ? "node destroyed" : "component destroyed");
        TweenScale* t = MakeScale(false);
        t->loop = true;  // two cycles: a step callback and a completion are both still ahead
        t->loopCount = 2;
        int calls = 0;
        t->onStepComplete.AddPersistentListener([&](bool) { ++calls; });
        t->onComplete.AddPersistentListener([&](bool) { ++calls; });
        t->PlayForward();
        Frames(2);
        // The handle is taken before the destruction because the component cannot be asked for it
        // afterwards.
        Tween handle = t->tween();
        if (wholeNode) {
            DestroyImmediate(node);
        } else {
            DestroyImmediate(t);
        }
        Frames(2);  // under the sanitizer a write or a callback into freed memory fails here
        if (wholeNode) {
            EXPECT_FALSE(handle.IsActive()) << "its target went with the node";
        } else {
            EXPECT_TRUE(handle.IsActive()) << "the motion goes on without the component";
            // Two frames before the destruction and two after it make 1.4, so the tween neither
            // stopped nor jumped.
            EXPECT_NEAR(ScaleX(), 1.4f, 1e-4);
            // Two cycles are 20 frames. With the four already run this goes past the end, through
            // both points where a callback would be due.
            Frames(20);
            EXPECT_FALSE(handle.IsActive());
            EXPECT_NEAR(ScaleX(), 2, 1e-4) << "at the end of its last cycle";
            DestroyImmediate(node);
        }
        EXPECT_EQ(calls, 0) << "no callback reached the destroyed component";
        log.lines.clear();
    }
}

TEST_F(TweenBaseTest, ListenersThatRestartKillOrKillEverything) {
    // A completion listener that plays again keeps the new tween as the component's own.
    TweenScale* t = MakeScale(false);
    int restarts = 0;
    t->onComplete.AddListener([&](bool) {
        // The new tween is made while the old one is still completing. If the component cleared
        // its tween after the listeners had run, it would lose the new one. The counter lets the
        // second completion end normally.
        if (restarts++ == 0) t->PlayReverse();
    });
    t->PlayForward();
    Frames(10);
    EXPECT_TRUE(t->playing());
    EXPECT_TRUE(t->tween().IsActive());
    Frames(10);
    EXPECT_NEAR(ScaleX(), 1, 1e-6);
    EXPECT_FALSE(t->playing());
    // A start listener that stops every tween, and one that kills its own.
    TweenScale* u = MakeScale(false, "other");
    // The tween is killed from inside its own start event, so it has to stay at the start value of
    // 1.
    u->onStart.AddListener([](bool) { Tweens::KillAll(); });
    u->PlayForward();
    Frames(2);
    EXPECT_EQ(node->localScale().x, 1);
    u->onStart.RemoveAllListeners();
    u->onStepComplete.AddListener([u](bool) { u->Kill(true); });
    u->loop = true;
    u->loopCount = -1;
    u->PlayForward();
    // The first cycle ends at frame 10. Twelve frames let the listener kill the tween in its step
    // callback and then run two more frames on what is left.
    Frames(12);
    EXPECT_FALSE(u->playing());
    // A step listener that completes every tween on an endless loop.
    u->onStepComplete.RemoveAllListeners();
    // The call comes back into the tween whose step is being reported. It has to return and leave
    // the tween inactive, although an endless loop has no last cycle.
    u->onStepComplete.AddListener([](bool) { Tweens::CompleteAll(); });
    u->PlayForward();
    Frames(12);
    EXPECT_FALSE(u->tween().IsActive());
}

TEST_F(TweenBaseTest, SceneFieldsReachTheComponentThroughTheRegistry) {
    const ComponentType* type = ComponentRegistry::Find("TweenScale");
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->IsSubclassOf(*ComponentRegistry::Find("TweenBase")));
    // The base type is registered so that subclasses can be checked against it, but it cannot be
    // added to a node.
    EXPECT_FALSE(ComponentRegistry::Find("TweenBase")->CanCreate());
    Node* n = Node::Create("scene");
    // Inactive while the fields are written, so the component does not awake with half of them
    // set.
    n->SetActive(false);
    auto* t = static_cast<TweenScale*>(type->AddTo(*n));
    ASSERT_NE(t, nullptr);
    using nlohmann::json;
    EXPECT_TRUE(type->SetField(*t, "from", json::array({1, 1, 1})));
    EXPECT_TRUE(type->SetField(*t, "to", json::array({3, 3, 3})));
    // Scene files may give whole numbers for float fields and for enums: ease 5 arrives as InQuad,
    // loop type 1 as Yoyo.
    EXPECT_TRUE(type->SetField(*t, "m_duration", 2));
    EXPECT_TRUE(type->SetField(*t, "m_ease", 5));
    EXPECT_TRUE(type->SetField(*t, "loop", true));
    EXPECT_TRUE(type->SetField(*t, "loopType", 1));
    // A key may be a pair of time and value or an object with these names; both forms may be mixed
    // in one curve.
    EXPECT_TRUE(type->SetField(*t, "curve", json::parse("[[0, 0], {\"time\": 1, \"value\": 1}]")));
    // A key without a value is refused, and the two keys read before remain, as the length below
    // shows.
    EXPECT_FALSE(type->SetField(*t, "curve", json::parse("[[0]]")));
    // A name that the registry does not offer as a field is refused, not silently accepted.
    EXPECT_FALSE(type->SetField(*t, "m_t", 1));
    EXPECT_EQ(t->duration(), 2);
    EXPECT_EQ(t->ease(), Ease::InQuad);
    EXPECT_EQ(t->loopType, LoopType::Yoyo);
    EXPECT_EQ(t->curve.length(), 2);
    for (const char* name : {"TweenAlpha", "TweenColor", "TweenFillAmount", "TweenPosition", "TweenPosition3D",
                             "TweenRotation", "TweenSize", "TweenGroup"})
        EXPECT_NE(ComponentRegistry::Find(name), nullptr) << name;
}

}  // namespace
