/*
 * Steps the tween engine frame by frame and checks the values it writes, the callbacks it runs and
 * what its handles report. Most tests start a tween on a local variable, run a known number of
 * frames and compare the result with progress worked out by hand; a frame is 0.1 s by default, so
 * one second is ten frames. Tweens and nodes live in global state, so the fixture clears both
 * around each test. Tweens hold references to test locals, so one still running must be killed
 * before those locals go away and another frame runs.
 */
#include "engine/tween/Tween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "tests/support/LogCapture.h"

using namespace engine;

namespace {

// A component holding the value a tween writes, so a destroyed target is a real destroyed object.
class Holder : public Component {
public:
    float value = 0;
    void Set(float v) { value = v; ++writes; }
    // Raised by Set and also directly by the callbacks in the destroyed-target test, so a callback
    // that ran after its owner died would write into the dead object.
    int writes = 0;
};

class TweenTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameLoop::ResetWorld();
        Tweens::KillAll();
    }
    void TearDown() override {
        // KillAll does not move values to their ends. That matters here, because the locals the
        // remaining tweens refer to are already gone when this runs.
        Tweens::KillAll();
        FrameLoop::ResetWorld();
    }
    static void Frames(int n, double step = 0.1) {
        for (int i = 0; i < n; ++i) FrameLoop::Step(step);
    }
};

// Ten frames add up to the tween's one second. The value on the way is compared with a tolerance,
// but the end is compared exactly: completion has to land on the target itself, not on a sum of
// rounded steps.
TEST_F(TweenTest, MovesOncePerFrameAndCompletesAtItsEnd) {
    float v = 0;
    int updates = 0, completions = 0;
    Tween t = Tweens::To(v, 10, 1).SetEase(Ease::Linear).OnUpdate([&] { ++updates; }).OnComplete([&] { ++completions; });
    EXPECT_TRUE(t.IsPlaying());
    EXPECT_EQ(v, 0);  // nothing moves before a frame
    Frames(3);
    EXPECT_NEAR(v, 3, 1e-4);
    EXPECT_EQ(updates, 3);
    Frames(7);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(t.IsActive());
    // Frames after the end must change nothing. The update count stays at ten, one for each frame
    // the tween ran, the completing one included.
    Frames(2);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(updates, 10);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, VectorColourAndGetterSetterTweens) {
    Vector3 p{1, 2, 3};
    Color c{0, 0, 0, 1};
    Vector2 held{4, 4};
    Tweens::To(p, Vector3{3, 2, 1}, 1).SetEase(Ease::Linear);
    Tweens::To(c, Color{1, 0.5f, 0, 0}, 1).SetEase(Ease::Linear);
    // Here the tween reaches the vector only through the two functions. After half the time (4, 4)
    // on its way to (0, 8) has to stand at (2, 6).
    Tweens::To([&] { return held; }, [&](Vector2 v) { held = v; }, Vector2{0, 8}, 1).SetEase(Ease::Linear);
    Frames(5);
    EXPECT_NEAR(p.x, 2, 1e-4);
    EXPECT_NEAR(p.z, 2, 1e-4);
    EXPECT_NEAR(c.g, 0.25f, 1e-4);
    EXPECT_NEAR(c.a, 0.5f, 1e-4);
    EXPECT_NEAR(held.x, 2, 1e-4);
    EXPECT_NEAR(held.y, 6, 1e-4);
}

TEST_F(TweenTest, LoopKindsEndEachCycleWhereTheyShould) {
    struct Case {
        const char* name;
        int loops;
        LoopType type;
        std::vector<float> cycleEnds;  // value after each frame that ends a cycle
        float final;
    };
    // Incremental moves the whole span on by 10 each cycle, so three cycles end at 30. Yoyo turns
    // around each cycle, so an odd count ends at 10 and an even one back at 0.
    const std::vector<Case> cases = {
        {"restart", 3, LoopType::Restart, {0, 0, 10}, 10},  // a new cycle starts over at once
        {"yoyo", 3, LoopType::Yoyo, {10, 0, 10}, 10},
        {"yoyo even", 2, LoopType::Yoyo, {10, 0}, 0},
        {"incremental", 3, LoopType::Incremental, {10, 20, 30}, 30},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        float v = 0;
        std::vector<int> stepLoops;
        int completions = 0;
        Tween t = Tweens::To(v, 10, 1).SetEase(Ease::Linear).SetLoops(k.loops, k.type);
        // The callback keeps its own copy of the handle and asks it for the count. The cycle that
        // has just ended is already included, so the first call sees 1 and not 0.
        t.OnStepComplete([&, t] { stepLoops.push_back(t.CompletedLoops()); }).OnComplete([&] { ++completions; });
        for (std::size_t cycle = 0; cycle < k.cycleEnds.size(); ++cycle) {
            Frames(5);
            // Every second yoyo cycle runs backwards from 10 to 0, so halfway through it the value
            // is at 5 again.
            if (k.type == LoopType::Yoyo && cycle % 2 == 1) {
                EXPECT_NEAR(v, 5, 1e-4);
            }
            Frames(5);
            // The last cycle is left out because the tween is over by then; its value is compared
            // exactly after the loop.
            if (cycle + 1 < k.cycleEnds.size()) {
                // Restart: the frame that ends a cycle shows the start of the next one.
                EXPECT_NEAR(v, k.cycleEnds[cycle], 1e-3) << "cycle " << cycle;
                EXPECT_TRUE(t.IsActive());
            }
        }
        EXPECT_EQ(v, k.final);
        EXPECT_EQ(completions, 1);
        std::vector<int> expected;
        for (int i = 1; i <= k.loops; ++i) expected.push_back(i);
        EXPECT_EQ(stepLoops, expected);
    }
}

TEST_F(TweenTest, EndlessLoopRunsUntilKilledAndCompletesToItsEnd) {
    for (int loops : {-1}) {
        float v = 0;
        int steps = 0, completions = 0;
        Tween t = Tweens::To(v, 1, 0.5f).SetLoops(loops, LoopType::Yoyo).OnStepComplete([&] { ++steps; }).OnComplete([&] { ++completions; });
        // The two frames beyond 5 s keep the count clear of a cycle boundary, where a rounding
        // error could decide between nine and ten.
        Frames(52);  // 5.2 s: ten cycles
        EXPECT_EQ(steps, 10);
        EXPECT_EQ(t.CompletedLoops(), 10);
        EXPECT_TRUE(t.IsPlaying());
        // Ten finished cycles mean the eleventh is under way, and it runs forwards from 0 to 1.
        // Completing therefore lands on 1 even though an endless tween has no last cycle.
        t.Complete();
        EXPECT_EQ(v, 1);
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(t.IsActive());
    }
}

TEST_F(TweenTest, LoopCountsZeroAndNegativePlayOnce) {
    // Of the negative counts, -1 is the endless one; -2 must behave like 0 and 1 and give a single
    // cycle. That cycle takes two frames, and the third leaves room for rounding.
    for (int loops : {0, -2, 1}) {
        float v = 0;
        int steps = 0;
        Tween t = Tweens::To(v, 1, 0.2f).SetLoops(loops).OnStepComplete([&] { ++steps; });
        Frames(3);
        EXPECT_FALSE(t.IsActive()) << loops;
        EXPECT_EQ(steps, 1) << loops;
        EXPECT_EQ(v, 1);
    }
}

TEST_F(TweenTest, DelayHoldsTheStartThenCarriesOverIntoTheTween) {
    float v = 2, w = 2;
    Tweens::To(v, 12, 1).SetEase(Ease::Linear).SetDelay(0.25f);
    Tweens::To(w, 12, 1).SetEase(Ease::Linear).SetDelay(-5);  // negative: no delay
    Frames(2);
    EXPECT_EQ(v, 2);
    EXPECT_NEAR(w, 4, 1e-4);
    // The third frame reaches 0.3 s, and the 0.05 s left over after the delay goes into the tween:
    // 2 + 10 * 0.05 = 2.5. Dropping the rest would make the timing depend on the frame length.
    Frames(1);
    EXPECT_NEAR(v, 2.5f, 1e-4);  // 0.05 s past the delay
}

TEST_F(TweenTest, OwnTimeScaleAndGameOrRealTime) {
    float fast = 0, frozen = 0, backwards = 0, nan = 0, game = 0, real = 0;
    Tweens::To(fast, 1, 1).SetEase(Ease::Linear).SetTimeScale(2);
    Tweens::To(frozen, 1, 1).SetTimeScale(0);
    // A negative or NaN scale has to act like 0 and hold the value at its start, neither running
    // backwards nor spreading NaN into it.
    Tweens::To(backwards, 1, 1).SetTimeScale(-1);
    Tweens::To(nan, 1, 1).SetTimeScale(NAN);
    Tweens::To(game, 1, 1).SetEase(Ease::Linear);
    Tweens::To(real, 1, 1).SetEase(Ease::Linear).SetIgnoreTimeScale(true);
    Frames(2);
    EXPECT_NEAR(fast, 0.4f, 1e-4);
    EXPECT_EQ(frozen, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(nan, 0);
    // Stops game time after 0.2 s. The ordinary tween stays at 0.2, while the one that ignores the
    // scale runs on for two more frames to 0.4.
    Time::SetTimeScale(0);
    Frames(2);
    EXPECT_NEAR(game, 0.2f, 1e-4);
    EXPECT_NEAR(real, 0.4f, 1e-4);
}

TEST_F(TweenTest, PauseResumeToggle) {
    float v = 0;
    Tween t = Tweens::To(v, 1, 1).SetEase(Ease::Linear);
    Frames(2);
    // Pausing keeps the tween active and holds its place, so the three frames that follow add
    // nothing to the 0.2 already reached.
    t.Pause();
    EXPECT_FALSE(t.IsPlaying());
    EXPECT_TRUE(t.IsActive());
    Frames(3);
    EXPECT_NEAR(v, 0.2f, 1e-4);
    t.TogglePause();
    EXPECT_TRUE(t.IsPlaying());
    Frames(1);
    EXPECT_NEAR(v, 0.3f, 1e-4);
    // This toggle pauses for one frame and Play resumes, so only the second of the two frames
    // counts and the value goes from 0.3 to 0.4.
    t.TogglePause();
    Frames(1);
    t.Play();
    Frames(1);
    EXPECT_NEAR(v, 0.4f, 1e-4);
    // Changes made between frames to a tween that has been running steadily take effect at once.
    t.SetTimeScale(0);
    Frames(2);
    EXPECT_NEAR(v, 0.4f, 1e-4);
    // A delay set in the middle of a run waits at the current value. Of the next 0.2 s, 0.15 s are
    // spent waiting and 0.05 s moving, which gives 0.45.
    t.SetTimeScale(1).SetDelay(0.15f);
    Frames(2);
    EXPECT_NEAR(v, 0.45f, 1e-4);
}

TEST_F(TweenTest, KillLeavesTheValueAndKillWithCompletionJumpsToTheEnd) {
    float a = 0, b = 0;
    int completions = 0;
    Tween ta = Tweens::To(a, 1, 1).SetEase(Ease::Linear).OnComplete([&] { ++completions; });
    Tween tb = Tweens::To(b, 1, 1).SetEase(Ease::Linear).SetLoops(3, LoopType::Incremental).OnComplete([&] { ++completions; });
    Frames(3);
    ta.Kill();
    tb.Kill(true);
    EXPECT_NEAR(a, 0.3f, 1e-4);
    EXPECT_EQ(b, 3);  // the end of the last cycle
    // Only the kill that asked for completion runs the callback; the plain kill of the other tween
    // ends it silently.
    EXPECT_EQ(completions, 1);
    Frames(3);
    EXPECT_NEAR(a, 0.3f, 1e-4);
    ta.Kill(true);  // stale: nothing happens
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, KillAllAndCompleteAll) {
    float a = 0, b = 0, c = 0;
    int completions = 0;
    Tweens::To(a, 1, 1).OnComplete([&] { ++completions; });
    Tweens::To(b, 2, 1).OnComplete([&] { ++completions; });
    Frames(1);
    // Both calls return how many tweens they ended. The two completed here are no longer counted
    // when KillAll runs below, so it reports just the one on c.
    EXPECT_EQ(Tweens::CompleteAll(), 2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(completions, 2);
    Tweens::To(c, 1, 1);
    EXPECT_EQ(Tweens::KillAll(), 1);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, CallbacksThatKillCompleteOrRestartTheirOwnTween) {
    // Each case runs its action from one callback of a two-cycle tween and checks what is left.
    enum class Action { Kill, Complete, Restart, KillAll, CompleteAll };
    enum class Where { Update, Step, Complete };
    for (auto where : {Where::Update, Where::Step, Where::Complete}) {
        for (auto action : {Action::Kill, Action::Complete, Action::Restart, Action::KillAll, Action::CompleteAll}) {
            SCOPED_TRACE(testing::Message() << "where " << static_cast<int>(where) << " action " << static_cast<int>(action));
            float v = 0, other = 0;
            int completions = 0, restarts = 0;
            Tween t;
            // Lasts 5 s while the test runs 3 s, so it can only end early if the action reaches
            // tweens other than the one whose callback is running.
            Tween bystander = Tweens::To(other, 1, 5);
            std::function<void()> act = [&] {
                switch (action) {
                    case Action::Kill: t.Kill(); break;
                    case Action::Complete: t.Complete(); break;
                    case Action::Restart:
                        // Swaps the tween once only. The replacement has no callbacks and starts
                        // from whatever v holds at that moment, so v must still arrive at 5.
                        if (restarts++ == 0) {
                            t.Kill();
                            t = Tweens::To(v, 5, 1);
                        }
                        break;
                    case Action::KillAll: Tweens::KillAll(); break;
                    case Action::CompleteAll: Tweens::CompleteAll(); break;
                }
            };
            t = Tweens::To(v, 1, 0.2f).SetLoops(2).OnComplete([&] {
                ++completions;
                if (where == Where::Complete) act();
            });
            if (where == Where::Update) t.OnUpdate(act);
            if (where == Where::Step) t.OnStepComplete(act);
            Frames(30);
            // A kill from an earlier callback may leave this at 0. Completing from inside the
            // completion callback must not call it a second time.
            EXPECT_LE(completions, 1);
            if (action == Action::Complete || action == Action::CompleteAll) {
                EXPECT_EQ(completions, 1);
            }
            if (action == Action::Restart) {
                EXPECT_EQ(v, 5);
            }
            if (action == Action::KillAll) {
                EXPECT_FALSE(bystander.IsActive());
            }
            if (action == Action::CompleteAll) {
                EXPECT_EQ(other, 1);
            }
            // The bystander and some of the other tweens can still be alive here, and they refer
            // to variables of this round that are about to go out of scope.
            Tweens::KillAll();
        }
    }
}

TEST_F(TweenTest, CallbacksThatReplaceOrClearThemselves) {
    float v = 0;
    int first = 0, second = 0, cleared = 0;
    Tween t = Tweens::To(v, 1, 1);
    t.OnUpdate([&, t]() mutable {
        ++first;
        // Replaces the callback that is running at this moment. The new one refers to the test's
        // own counter, not to the old closure, so it outlives it.
        t.OnUpdate([&] { ++second; });
    });
    Tween u = Tweens::To(v, 1, 1);
    u.OnUpdate([&, u]() mutable {
        ++cleared;
        u.OnUpdate(nullptr);
    });
    // A step callback of an endless loop that clears itself runs once.
    int steps = 0;
    // The cycle is as long as one frame, so without clearing itself the callback would run again
    // in the later frames.
    Tween w = Tweens::To(v, 1, 0.1f).SetLoops(-1);
    w.OnStepComplete([&, w]() mutable {
        ++steps;
        w.OnStepComplete(nullptr);
    });
    Frames(4);
    EXPECT_EQ(first, 1);
    // Of the four frames the first belongs to the original callback. The replacement starts with
    // the next frame and gets the other three.
    EXPECT_EQ(second, 3);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(steps, 1);
}

TEST_F(TweenTest, DestroyedTargetOrOwnerStopsTheTweenWithoutTouchingIt) {
    for (bool destroyOwner : {false, true}) {
        Node* n = Node::Create("n");
        auto* target = n->AddComponent<Holder>();
        Node* m = Node::Create("m");
        auto* owner = m->AddComponent<Holder>();
        int calls = 0;
        // The closures hold raw pointers, so SetTarget and SetOwner are what tie the tween to the
        // two objects. They sit on separate nodes so that each can die while the other lives.
        Tween t = Tweens::To([target] { return target->value; }, [target](float v) { target->Set(v); }, 1, 1)
                      .SetTarget(target)
                      .SetOwner(owner)
                      .OnUpdate([owner, &calls] { ++owner->writes, ++calls; })
                      .OnComplete([owner, &calls] { ++owner->writes, ++calls; });
        Frames(2);
        EXPECT_EQ(calls, 2);
        DestroyImmediate(destroyOwner ? m : n);
        Frames(3);  // the sanitizer build would catch a write through the dead pointer
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(t.IsActive());
        if (!destroyOwner) DestroyImmediate(m); else DestroyImmediate(n);
    }
    // Completing a tween whose target is gone runs nothing either.
    Node* n = Node::Create("n");
    auto* target = n->AddComponent<Holder>();
    bool completed = false;
    // The getter never touches the target, so only the setter could reach the destroyed object,
    // and SetTarget is what has to prevent that.
    Tween t = Tweens::To([] { return 0.0f; }, [target](float v) { target->Set(v); }, 1, 1).SetTarget(target).OnComplete([&] { completed = true; });
    Destroy(n);
    Frames(1);  // the tween runs before the deferred destroy, then the target goes
    Tweens::CompleteAll();
    EXPECT_FALSE(completed);
    EXPECT_FALSE(t.IsActive());
}

TEST_F(TweenTest, ZeroAndNegativeDurationsCompleteOnTheFirstFrame) {
    for (float duration : {0.0f, -1.0f, NAN}) {
        float v = 0;
        int completions = 0;
        Tweens::To(v, 3, duration).OnComplete([&] { ++completions; });
        Frames(1);
        EXPECT_EQ(v, 3) << duration;
        EXPECT_EQ(completions, 1);
    }
    // An endless loop of no length ends one cycle per frame instead of spinning.
    float v = 0;
    int steps = 0;
    // A cycle of no length uses up no time, so the time left in a frame can never run out. Ending
    // one cycle per frame is what stops the loop.
    Tween t = Tweens::To(v, 3, 0).SetLoops(-1).OnStepComplete([&] { ++steps; });
    Frames(4);
    EXPECT_EQ(steps, 4);
    EXPECT_TRUE(t.IsActive());
    // A very short cycle on an endless loop is bounded per frame too.
    float w = 0;
    int shortSteps = 0;
    // A frame of 0.1 s would hold about a hundred million cycles of this length. At least one has
    // to end, and at most 1000 may.
    Tweens::To(w, 1, 1e-9f).SetLoops(-1).OnStepComplete([&] { ++shortSteps; });
    Frames(1);
    EXPECT_GT(shortSteps, 0);
    EXPECT_LE(shortSteps, 1000);
}

TEST_F(TweenTest, NonFiniteValuesAreRefused) {
    testing_support::LogCapture log;
    float v = 1, bad = NAN;
    // A refused tween comes back as an inactive handle. The end value, the start value and a
    // single bad component of a vector are each enough for a refusal.
    EXPECT_FALSE(Tweens::To(v, NAN, 1).IsActive());
    EXPECT_FALSE(Tweens::To(v, INFINITY, 1).IsActive());
    EXPECT_FALSE(Tweens::To(bad, 1, 1).IsActive());
    Vector3 p;
    EXPECT_FALSE(Tweens::To(p, Vector3{0, -INFINITY, 0}, 1).IsActive());
    Frames(2);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(log.Contains("not a finite number"));
}

TEST_F(TweenTest, StaleHandlesDoNotReachTheTweenThatReusesTheirRecord) {
    float a = 0, b = 0;
    Tween old = Tweens::To(a, 1, 1);
    old.Kill();
    Tween fresh = Tweens::To(b, 1, 1).SetEase(Ease::Linear);
    // If the old handle still matched the reused record, any of these three calls would stop the
    // new tween and b would not reach 0.2.
    old.Pause();
    old.SetTimeScale(0);
    old.Kill();
    EXPECT_FALSE(old.IsActive());
    EXPECT_TRUE(fresh.IsPlaying());
    Frames(2);
    EXPECT_NEAR(b, 0.2f, 1e-4);
}

TEST_F(TweenTest, KeyedCurveEase) {
    AnimationCurve curve;
    // Each key is a time and a value. At 0.8 s the curve has come down from 1 to 0.7, which gives
    // 7. It ends at 0.5, so following it to the end would leave 5.
    curve.keys = {{0, 0}, {0.5f, 1}, {1, 0.5f}};
    float v = 0, flat = 0;
    Tweens::To(v, 10, 1).SetEase(curve);
    Tweens::To(flat, 10, 1).SetEase(AnimationCurve{});  // no keys: linear
    Frames(5);
    EXPECT_NEAR(v, 10, 1e-3);
    EXPECT_NEAR(flat, 5, 1e-3);
    Frames(3);
    EXPECT_NEAR(v, 7, 1e-3);
    Frames(2);
    EXPECT_EQ(v, 10);  // completion moves to the end value
}

}  // namespace
