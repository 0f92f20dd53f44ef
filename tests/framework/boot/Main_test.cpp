/*
 * Checks the boot controller's life as a component: which callbacks run on ticks, pause changes
 * and destruction, and in what order compared with delayed events, the instance pointer and
 * running routines. Tests attach it to a fresh node, install callbacks and then act from outside,
 * through the frame loop or by destroying the node. The current instance, the bundle path and the
 * delayed events are reached through static members, so the tests clean up after themselves to
 * keep the next one independent.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "framework/boot/Main.h"
#include "framework/events/DelayEvents.h"

using namespace engine;
using namespace framework;

namespace {

class MainTest : public ::testing::Test {
protected:
    void SetUp() override { FrameLoop::ResetWorld(); }
    void TearDown() override {
        FrameLoop::ResetWorld();
        Main::remoteBundlePath = Main::defaultRemoteBundlePath;
    }
};

TEST(MainRemotePath, StripsTheLastSegmentUnlessItBelongsToTheScheme) {
    struct Case { const char* base; const char* expected; };
    const Case cases[] = {
        {"http://127.0.0.1:8080/bundles", "http://127.0.0.1:8080"},
        {"https://cdn.example/a/bundles", "https://cdn.example/a"},
        {"http://127.0.0.1:8090", "http://127.0.0.1:8090"},
        {"http://h/x", "http://h/x"},  // the last "/" is at 8: below 10
        {"", ""},
    };
    for (auto& c : cases) {
        Main::remoteBundlePath = c.base;
        EXPECT_EQ(Main::remotePath(), c.expected) << c.base;
    }
    // This test runs without the fixture, so it has to put the path back itself.
    Main::remoteBundlePath = Main::defaultRemoteBundlePath;
}

TEST_F(MainTest, ReportsOnlyPauseChangesAndRunsTheGameCallbacks) {
    Node* boot = Node::Create("Main");
    Main* main = boot->AddComponent<Main>();
    std::vector<bool> reports;
    main->onFocusChanged = [&](bool focused) { reports.push_back(focused); };
    FrameLoop::SendApplicationPause(true);
    FrameLoop::SendApplicationPause(true);
    FrameLoop::SendApplicationPause(false);
    // Three pause messages give two reports, because the repeated pause is no change. The value is
    // turned round: pausing reports false, resuming true.
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
    int updates = 0, destroyed = 0;
    main->onUpdate = [&] { ++updates; };
    main->onDestroy = [&] { ++destroyed; };
    FrameLoop::Step(0.1);
    FrameLoop::Step(0.1);
    DestroyImmediate(boot);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Main::Instance(), nullptr);
}

TEST_F(MainTest, EachTickRunsTheDelayedEventsBeforeOnUpdate) {
    Main* main = Node::Create("Main")->AddComponent<Main>();
    std::vector<std::string> calls;
    main->onUpdate = [&] { calls.push_back("onUpdate"); };
    // A delay of 0 makes the event due on the very next tick, so both entries come from the same
    // step and their order can be compared.
    DelayEvents::Add([&] { calls.push_back("delayed"); }, 0, true);
    FrameLoop::Step(0.1);
    EXPECT_EQ(calls, (std::vector<std::string>{"delayed", "onUpdate"}));
    DelayEvents::RemoveAll();
}

// One long frame (1 s, above the 1/3 s cap of game time): a real-time logic-update event due
// after 0.9 s fires on that frame, as a real-time wait of the routine path does; a game-time one
// sees only the capped step.
TEST_F(MainTest, ALongFrameCountsWhollyForRealTimeEventsAndCappedForGameTime) {
    Node::Create("Main")->AddComponent<Main>();
    bool realTimeFired = false, gameTimeFired = false, routineFired = false;
    DelayEvents::Add([&] { realTimeFired = true; }, 0.9, true, "real", true);
    DelayEvents::Add([&] { gameTimeFired = true; }, 0.9, true, "game", false);
    // The false third argument takes the routine path instead of the logic update; both have to
    // fire on the same long frame.
    DelayEvents::Add([&] { routineFired = true; }, 0.9, false, "routine", true);
    FrameLoop::Step(1.0);
    EXPECT_TRUE(realTimeFired);
    EXPECT_TRUE(routineFired);
    // Game time has moved by only 1/3 s, short of the 0.9 s delay.
    EXPECT_FALSE(gameTimeFired);
    DelayEvents::RemoveAll();
}

TEST_F(MainTest, DestructionClearsTheInstanceRestoresDimmingCallsOnDestroyThenStopsRoutines) {
    Node* boot = Node::Create("Main");
    Main* main = boot->AddComponent<Main>();
    Application::SetSleepTimeout(SleepTimeout::NeverSleep);
    // The 100 s wait keeps the routine alive until the node is destroyed. The lambda captures
    // nothing, so the coroutine does not depend on the temporary lambda object after this
    // statement.
    main->StartCoroutine([]() -> Task<void> { co_await WaitForSeconds(100); }());
    bool instanceCleared = false, dimmingRestored = false;
    std::size_t routinesDuringOnDestroy = 0;
    // The state is sampled inside the callback because the order of the steps can no longer be
    // told once the destruction has returned.
    main->onDestroy = [&] {
        instanceCleared = Main::Instance() == nullptr;
        dimmingRestored = Application::sleepTimeout() == SleepTimeout::SystemSetting;
        routinesDuringOnDestroy = main->RunningCoroutineCount();
    };
    std::size_t routinesBefore = LiveRoutineCount();
    DestroyImmediate(boot);
    EXPECT_TRUE(instanceCleared);
    EXPECT_TRUE(dimmingRestored);
    EXPECT_EQ(routinesDuringOnDestroy, 1u);
    EXPECT_EQ(LiveRoutineCount(), routinesBefore - 1);
}

// Set from the callbacks without touching their closures, which is what is under test.
std::weak_ptr<int> g_closureState;
bool g_closureAliveAfterReset = false;

TEST_F(MainTest, ACallbackThatClearsItselfKeepsItsClosureUntilItReturns) {
    // Setting a std::function to null destroys the closure it stores. If the controller called the
    // stored one directly, the rest of the callback would run on destroyed captures, so it has to
    // keep the closure alive for the length of the call.
    struct Case {
        const char* name;
        void (*install)(Main&, std::shared_ptr<int>);
        void (*trigger)(Node*);
    } cases[] = {
        {"onUpdate",
         [](Main& m, std::shared_ptr<int> s) {
             m.onUpdate = [s] {
                 Main::Instance()->onUpdate = nullptr;
                 // The weak pointer expires with the last copy of the captured state, so a live
                 // one proves the closure still exists after the reset.
                 g_closureAliveAfterReset = !g_closureState.expired();
             };
         },
         [](Node*) { FrameLoop::Step(0.1); }},
        {"onFocusChanged",
         [](Main& m, std::shared_ptr<int> s) {
             m.onFocusChanged = [s](bool) {
                 Main::Instance()->onFocusChanged = nullptr;
                 g_closureAliveAfterReset = !g_closureState.expired();
             };
         },
         [](Node*) { FrameLoop::SendApplicationPause(true); }},
        {"onDestroy",
         [](Main& m, std::shared_ptr<int> s) {
             // Captures the controller itself, since the instance pointer is already null when
             // this callback runs.
             m.onDestroy = [s, &m] {
                 m.onDestroy = nullptr;
                 g_closureAliveAfterReset = !g_closureState.expired();
             };
         },
         [](Node* boot) { DestroyImmediate(boot); }},
    };
    for (const Case& c : cases) {
        FrameLoop::ResetWorld();
        Node* boot = Node::Create("Main");
        Main* main = boot->AddComponent<Main>();
        auto state = std::make_shared<int>(1);
        g_closureState = state;
        // Cleared for each case, so that a true left by the case before cannot pass for this one.
        g_closureAliveAfterReset = false;
        c.install(*main, std::move(state));  // the closure is the only owner now
        c.trigger(boot);
        EXPECT_TRUE(g_closureAliveAfterReset) << c.name;
        // Ends the pause that the focus case starts, so that it is not carried into the next case.
        FrameLoop::SendApplicationPause(false);
    }
}

}  // namespace
