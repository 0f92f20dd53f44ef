/*
 * Exercises coroutine routines driven by the frame loop: their waits, results and errors, and how
 * they end. Spawn and StartCoroutine run a routine up to its first wait at once, and later steps
 * of the loop resume it, so the tests count frames to know what must have happened. A routine tied
 * to a component stops with it. Counters written through pointers show progress, a guard object
 * shows that a routine's locals were destroyed, and LiveRoutineCount shows that none is left over.
 * The last part deals with lambdas, whose captures have to live as long as the routine that reads
 * them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/core/Task.h"
#include "engine/core/Time.h"
#include "tests/support/LogCapture.h"

using namespace engine;

namespace {

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override { FrameLoop::ResetWorld(); }
    // Also stops routines without a host, which may hold pointers to locals of the finished test.
    void TearDown() override { FrameLoop::ResetWorld(); }
    // Steps of 0.1 s unless told otherwise; the timed waits in these tests are worked out from
    // that.
    static void Frames(int n, double step = 0.1) {
        for (int i = 0; i < n; ++i) FrameLoop::Step(step);
    }
};

// Takes exactly one frame to produce its result.
Task<int> Add(int a, int b) {
    co_await NextFrame{};
    co_return a + b;
}

Task<void> Sum(std::vector<int>* out) {
    // The awaits run one after the other: 1 + 2 gives 3 in the first frame, then 3 + 10 gives 13
    // in the second.
    int x = co_await Add(1, 2);
    int y = co_await Add(x, 10);
    out->push_back(y);
}

TEST_F(TaskTest, NestedTasksReturnValuesAcrossFrames) {
    std::vector<int> out;
    Spawn(Sum(&out));
    Frames(1);
    EXPECT_TRUE(out.empty());
    Frames(1);
    EXPECT_EQ(out, std::vector<int>{13});
    EXPECT_EQ(LiveRoutineCount(), 0u);
}

Task<int> Fails() {
    // Waits first, so the exception is thrown during a later frame and not in the call that
    // started the routine.
    co_await NextFrame{};
    throw std::runtime_error("inner failure");
}

Task<void> Catches(std::string* caught) {
    try {
        co_await Fails();
    } catch (const std::exception& e) {
        *caught = e.what();
    }
}

TEST_F(TaskTest, ExceptionsReachTheAwaiterAndUnawaitedOnesAreLogged) {
    std::string caught;
    Spawn(Catches(&caught));
    Frames(2);
    EXPECT_EQ(caught, "inner failure");

    testing_support::LogCapture log;
    // The error is handed over in the outcome, and holding the outcome counts as awaiting it, so
    // nothing is logged.
    auto outcome = SpawnWithResult(Fails());
    Frames(2);
    ASSERT_TRUE(outcome->done);
    EXPECT_TRUE(outcome->error);
    EXPECT_FALSE(log.Contains("inner failure"));  // it had an awaiter

    // Throws before any wait, so the log line is there when Spawn returns, with no frame in
    // between. The co_return after the throw is not reached, but it makes the lambda a coroutine.
    Spawn([]() -> Task<void> { throw std::runtime_error("nobody awaits me"); co_return; }());
    EXPECT_TRUE(log.Contains("nobody awaits me"));
}

Task<void> Wait(double seconds, bool realtime, int* done) {
    if (realtime)
        co_await WaitForSecondsRealtime(seconds);
    else
        co_await WaitForSeconds(seconds);
    ++*done;
}

TEST_F(TaskTest, GameTimeWaitsStandStillAtTimeScaleZeroRealTimeDoesNot) {
    int game = 0, real = 0;
    Spawn(Wait(0.25, false, &game));
    Spawn(Wait(0.25, true, &real));
    Time::SetTimeScale(0);
    // Five steps bring 0.5 s of real time, past the 0.25 s asked for, while game time stands
    // still.
    Frames(5);
    EXPECT_EQ(game, 0);
    EXPECT_EQ(real, 1);
    Time::SetTimeScale(1);
    Frames(2);
    EXPECT_EQ(game, 0);  // 0.2 s of game time so far
    // The third step brings game time to 0.3 s, which is past 0.25.
    Frames(1);
    EXPECT_EQ(game, 1);
}

TEST_F(TaskTest, ZeroWaitLastsUntilTheNextFrame) {
    int done = 0;
    Spawn(Wait(0, false, &done));
    EXPECT_EQ(done, 0);
    // A step of zero length moves no clock, yet it counts as the next frame and ends the wait.
    FrameLoop::Step(0);
    EXPECT_EQ(done, 1);
}

// A local of this type in a coroutine counts when the coroutine's frame is destroyed, even if the
// body was stopped halfway.
struct Guard {
    int* destroyed;
    ~Guard() { ++*destroyed; }
};

// Has no end of its own: it goes on until it is stopped from outside.
Task<void> Forever(int* ticks, int* destroyed) {
    Guard g{destroyed};
    for (;;) {
        co_await NextFrame{};
        ++*ticks;
    }
}

Task<void> ForeverNested(int* ticks, int* destroyed) {
    // A second guard, so the count reaches two only if destroying the outer frame takes the
    // awaited inner one with it.
    Guard g{destroyed};
    co_await Forever(ticks, destroyed);
}

TEST_F(TaskTest, RoutinesStopWithTheirComponentAndFreeTheirFrames) {
    int ticks = 0, destroyed = 0;
    Node* n = Node::Create("host");
    auto* host = n->AddComponent<Component>();
    host->StartCoroutine(ForeverNested(&ticks, &destroyed));
    Frames(3);
    EXPECT_EQ(ticks, 3);
    // The awaited inner task is part of the same routine and is not counted separately.
    EXPECT_EQ(host->RunningCoroutineCount(), 1u);
    Destroy(n);
    // The routine still gets its tick in this frame, the fourth, before the destroy is carried
    // out. The two frames that follow add none.
    Frames(1);  // the destroy runs at the end of this frame
    Frames(2);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(destroyed, 2);  // both frames' locals were cleaned up
    EXPECT_EQ(LiveRoutineCount(), 0u);
    // The scheduler must not keep a waiting entry that points into a destroyed frame.
    EXPECT_EQ(detail::Scheduler::WaitingCount(), 0u);
}

TEST_F(TaskTest, StopCoroutineAndStopAll) {
    int t1 = 0, t2 = 0, d = 0;
    Node* n = Node::Create("host");
    auto* host = n->AddComponent<Component>();
    Coroutine a = host->StartCoroutine(Forever(&t1, &d));
    host->StartCoroutine(Forever(&t2, &d));
    Frames(1);
    host->StopCoroutine(a);
    // Just the second routine is resumed here: t1 stays at 1 and t2 goes to 2.
    Frames(1);
    EXPECT_EQ(t1, 1);
    EXPECT_EQ(t2, 2);
    host->StopAllCoroutines();
    Frames(1);
    EXPECT_EQ(t2, 2);
    EXPECT_EQ(d, 2);
}

Task<void> StopsItself(Component* host, Coroutine* self, int* after, int* destroyed) {
    Guard g{destroyed};
    // This wait comes before *self is read, because the handle is stored only after StartCoroutine
    // has returned.
    co_await NextFrame{};
    host->StopCoroutine(*self);  // asked while running: it ends at its next wait
    co_await NextFrame{};
    ++*after;
}

TEST_F(TaskTest, ARoutineThatStopsItselfEndsAtItsNextWait) {
    int after = 0, destroyed = 0;
    Node* n = Node::Create("host");
    auto* host = n->AddComponent<Component>();
    Coroutine self;
    self = host->StartCoroutine(StopsItself(host, &self, &after, &destroyed));
    Frames(3);
    EXPECT_EQ(after, 0);
    // The frame was destroyed at the second wait, so its guard was released without the last line
    // having run.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(LiveRoutineCount(), 0u);
}

TEST_F(TaskTest, WaitUntilChecksOncePerFrame) {
    int frames = 0, done = 0;
    // Passes its pointers as parameters, which are copied into the coroutine's frame, and so does
    // not depend on the lambda object.
    Spawn([](int* f, int* d) -> Task<void> {
        co_await WaitUntil([f] { return ++*f >= 3; });
        ++*d;
    }(&frames, &done));
    // The first check belongs to the first frame. A check at the start as well would bring the
    // count to three by now.
    Frames(2);
    EXPECT_EQ(done, 0);
    Frames(1);
    EXPECT_EQ(done, 1);
}

TEST_F(TaskTest, AWaitUntilConditionMayStopItsOwnRoutine) {
    struct Case { const char* what; bool destroyHost; };
    const Case cases[] = {{"stops the routine", false}, {"destroys the host", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameLoop::ResetWorld();
        int destroyed = 0, after = 0, otherTicks = 0, otherDestroyed = 0;
        Node* n = Node::Create("host");
        auto* host = n->AddComponent<Component>();
        Coroutine self;
        auto routine = [](Component* h, Coroutine* me, bool destroyHost, int* d, int* a) -> Task<void> {
            Guard g{d};
            // Returns true after stopping its own routine: the stop must win, so the line after
            // the wait is not to run. Destroying the host does the same while the scheduler is
            // still inside this call.
            co_await WaitUntil([=] {
                if (destroyHost)
                    DestroyImmediate(h->node());
                else
                    h->StopCoroutine(*me);
                // Another wait registers while the scheduler walks its list.
                return true;
            });
            ++*a;
        };
        self = host->StartCoroutine(routine(host, &self, c.destroyHost, &destroyed, &after));
        // These wait in the same scheduler list and renew their waits during the pass. Two frames
        // of twenty routines give 40 ticks if none is skipped or resumed twice.
        for (int i = 0; i < 20; ++i) Spawn(Forever(&otherTicks, &otherDestroyed));
        Frames(2);
        EXPECT_EQ(after, 0);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(otherTicks, 40);
        // The world reset stops routines nobody hosts too; these point at this pass's locals, so
        // it runs while they are in scope.
        FrameLoop::ResetWorld();
        EXPECT_EQ(LiveRoutineCount(), 0u);
    }
}

TEST_F(TaskTest, ARoutineSpawnedOnAHostStopsWithIt) {
    int ticks = 0, destroyed = 0;
    Node* n = Node::Create("host");
    auto* host = n->AddComponent<Component>();
    Spawn(Forever(&ticks, &destroyed), host);
    auto outcome = SpawnWithResult(Add(1, 2), host);
    Frames(1);
    // One frame is one tick, and it is also what Add needs to finish, which leaves a single
    // routine on the host.
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(host->RunningCoroutineCount(), 1u);  // Add finished
    DestroyImmediate(n);
    Frames(2);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(LiveRoutineCount(), 0u);
    // A finished result stays readable after the host is gone.
    EXPECT_TRUE(outcome->done);
}

TEST_F(TaskTest, StopAllCoroutinesStopsRoutinesSpawnedOnTheHost) {
    int ticks = 0, destroyed = 0;
    Node* n = Node::Create("host");
    auto* host = n->AddComponent<Component>();
    Spawn(Forever(&ticks, &destroyed), host);
    // No frame has passed, but the routine already ran up to its first wait and built its guard,
    // hence one destruction and no ticks.
    host->StopAllCoroutines();
    Frames(2);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(destroyed, 1);
}

// The routine destroys the node of its own host and goes on until its next wait.
Task<void> DestroysItsHost(Component* host, int* afterDestroy, int* destroyed) {
    Guard g{destroyed};
    co_await NextFrame{};
    DestroyImmediate(host->node());
    *afterDestroy = host->IsDestroyed() ? 1 : -1;  // the host is still readable here
    // The stop takes effect at this wait, so 99 is not written and the test finds the 1 from
    // above.
    co_await NextFrame{};
    *afterDestroy = 99;
}

TEST_F(TaskTest, ARoutineMayDestroyItsOwnHost) {
    int after = 0, destroyed = 0;
    Node* n = Node::Create("host");
    auto* host = n->AddComponent<Component>();
    host->StartCoroutine(DestroysItsHost(host, &after, &destroyed));
    Frames(3);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(LiveRoutineCount(), 0u);
}

TEST_F(TaskTest, RoutinesStartedWhileTheHostIsDestroyedAreRefused) {
    struct StartsInOnDestroy : Component {
        int* ticks;
        int* destroyed;
        Coroutine started{1};
        StartsInOnDestroy(int* t, int* d) : ticks(t), destroyed(d) {}
        // DestroyImmediate runs this hook and then OnDestroy. Both try to start a routine on a
        // host that is already going down.
        void OnDisable() override { started = StartCoroutine(Forever(ticks, destroyed)); }
        void OnDestroy() override { started = StartCoroutine(Forever(ticks, destroyed)); }
    };
    int ticks = 0, destroyed = 0;
    Node* n = Node::Create("host");
    n->AddComponent<StartsInOnDestroy>(&ticks, &destroyed);
    DestroyImmediate(n);
    Frames(2);
    EXPECT_EQ(ticks, 0);
    // The guard is created inside the body, so zero shows that the body was not entered at all.
    EXPECT_EQ(destroyed, 0);  // never started
    EXPECT_EQ(LiveRoutineCount(), 0u);
}

TEST_F(TaskTest, AWaitBegunWhileRoutinesResumeWaitsForTheNextFrame) {
    std::vector<std::string> order;
    auto first = [](std::vector<std::string>* o) -> Task<void> {
        co_await NextFrame{};
        o->push_back("first resumed");
        // Started during the scheduler's pass: its wait must not end in this frame.
        Spawn([](std::vector<std::string>* o2) -> Task<void> {
            co_await NextFrame{};
            o2->push_back("second resumed");
        }(o));
    };
    Spawn(first(&order));
    Frames(1);
    // The second routine is registered during this pass. Its wait belongs to the following frame,
    // or a chain of such routines could run on within a single one.
    EXPECT_EQ(order, std::vector<std::string>{"first resumed"});
    Frames(1);
    EXPECT_EQ(order, (std::vector<std::string>{"first resumed", "second resumed"}));
}

TEST_F(TaskTest, AwaitingAMovedFromTaskThrowsIntoTheAwaiter) {
    std::string caught;
    Spawn([](std::string* out) -> Task<void> {
        Task<int> t = Add(1, 2);
        // Leaves t without a coroutine. Awaiting it must throw a catchable logic_error inside the
        // awaiter and not reach through an empty handle.
        Task<int> moved = std::move(t);
        try {
            co_await std::move(t);
        } catch (const std::logic_error& e) {
            *out = e.what();
        }
        *out += " / " + std::to_string(co_await std::move(moved));
    }(&caught));
    Frames(2);
    EXPECT_EQ(caught, "awaited an empty Task / 3");
}

// A coroutine type of another kind, as a tool or a test might write one.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
};

// Its promise type is unrelated to that of Task, so the await must work without help from the
// awaiting side. Add still needs its one frame: 0 before, 42 after.
Detached AwaitFromAnotherKind(int* out) { *out = co_await Add(20, 22); }

TEST_F(TaskTest, ATaskAwaitedFromAnotherKindOfCoroutineRunsItsWaits) {
    int out = 0;
    AwaitFromAnotherKind(&out);
    EXPECT_EQ(out, 0);
    Frames(1);
    EXPECT_EQ(out, 42);
}

}  // namespace

// ---- routines made from lambdas ----

class Host : public Component {};

TEST_F(TaskTest, ALambdaRoutineKeepsItsCapturesUntilItEnds) {
    // Each form starts the lambda uncalled, so the routine owns the closure; the captured
    // string is read after a wait, when the statement that started it is long over.
    struct Case {
        const char* form;
        // A plain function pointer, which the case lambdas fit because they capture nothing
        // themselves.
        void (*start)(Host*, std::vector<std::string>*);
    };
    const Case cases[] = {
        {"StartCoroutine", [](Host* h, std::vector<std::string>* out) {
             std::string text(40, 'x');  // on the heap: a dead read shows under the sanitizer
             h->StartCoroutine([text, out]() -> Task<void> {
                 co_await NextFrame{};
                 out->push_back(text);
             });
         }},
        {"Spawn with a host", [](Host* h, std::vector<std::string>* out) {
             std::string text(40, 'x');
             Spawn([text, out]() -> Task<void> {
                 // Two steps of 0.1 s are needed to pass 0.15, well within the four frames run
                 // below.
                 co_await WaitForSeconds(0.15);
                 out->push_back(text);
             }, h);
         }},
        {"SpawnWithResult", [](Host*, std::vector<std::string>* out) {
             std::string text(40, 'x');
             auto outcome = SpawnWithResult([text]() -> Task<std::string> {
                 co_await NextFrame{};
                 co_return text;
             });
             // Read it back from a second routine once the first is done.
             Spawn([outcome, out]() -> Task<void> {
                 // The pointer stays valid because the closure holds a copy of outcome for as long
                 // as this routine lives.
                 auto* seen = outcome.get();
                 co_await WaitUntil([seen] { return seen->done; });
                 out->push_back(*outcome->value);
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        FrameLoop::ResetWorld();
        Host* host = Node::Create("host")->AddComponent<Host>();
        std::vector<std::string> out;
        c.start(host, &out);
        // Four frames cover the longest form, in which a second routine waits for the first to
        // finish.
        Frames(4);
        EXPECT_EQ(out, std::vector<std::string>{std::string(40, 'x')});
        EXPECT_EQ(LiveRoutineCount(), 0u);
    }
}

TEST_F(TaskTest, ALambdaRoutineStoppedWithItsHostReleasesItsCaptures) {
    auto shared = std::make_shared<int>(1);
    Host* host = Node::Create("host")->AddComponent<Host>();
    host->StartCoroutine([shared]() -> Task<void> { co_await WaitForSeconds(100); });
    // One owner is the local variable, the other the closure kept by the routine; no further copy
    // may remain.
    EXPECT_EQ(shared.use_count(), 2);
    // The 100 s wait is far from over, so the captures can be released only by destroying the
    // stopped routine.
    DestroyImmediate(host);
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(LiveRoutineCount(), 0u);
}

// The lines game code writes first: a temporary with captures inside a co_await expression, and a
// lambda handed to StartCoroutine or Spawn. Each copy of a capture is released exactly once; a
// count one too low afterwards is a capture destroyed twice (g++ 12 does that to the temporary).
TEST_F(TaskTest, TemporariesWithCapturesInsideCoAwaitAreReleasedOnce) {
    using Flag = std::shared_ptr<bool>;
    struct Case {
        const char* form;
        // The flag is passed by value, and that copy is gone once start returns. What remains is
        // the test's own and those held by the routine.
        void (*start)(Host*, Flag);
    };
    const Case cases[] = {
        {"co_await WaitUntil([flag] {...})", [](Host* h, Flag flag) {
             h->StartCoroutine([flag]() -> Task<void> { co_await WaitUntil([flag] { return *flag; }); });
         }},
        {"co_await a called capturing lambda", [](Host* h, Flag flag) {
             h->StartCoroutine([flag]() -> Task<void> {
                 co_await [flag]() -> Task<void> { co_await WaitUntil([flag] { return *flag; }); }();
             });
         }},
        {"co_await a task given a temporary std::function", [](Host* h, Flag flag) {
             h->StartCoroutine([flag]() -> Task<void> {
                 // The condition is moved from the caller's temporary into the parameter and from
                 // there into the wait, so one closure changes hands several times.
                 auto waitFor = [](std::function<bool()> until) -> Task<void> { co_await WaitUntil(std::move(until)); };
                 co_await waitFor([flag] { return *flag; });
             });
         }},
        {"the same wait in a loop", [](Host* h, Flag flag) {
             h->StartCoroutine([flag]() -> Task<void> {
                 // Builds a new temporary in each round and needs a frame for each of the three,
                 // which is why five frames follow once the flag is set.
                 for (int i = 0; i < 3; ++i) co_await WaitUntil([flag, i] { return *flag && i >= 0; });
             });
         }},
        {"Spawn of a lambda on a host", [](Host* h, Flag flag) {
             Spawn([flag]() -> Task<void> { co_await WaitUntil([flag] { return *flag; }); }, h);
         }},
        {"SpawnWithResult of a lambda", [](Host*, Flag flag) {
             (void)SpawnWithResult([flag]() -> Task<int> {
                 co_await WaitUntil([flag] { return *flag; });
                 co_return 1;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        FrameLoop::ResetWorld();
        Host* host = Node::Create("host")->AddComponent<Host>();
        auto flag = std::make_shared<bool>(false);
        c.start(host, flag);
        Frames(3);
        // Checks for more than one owner and not for an exact number, as the forms hold different
        // numbers of copies.
        EXPECT_GT(flag.use_count(), 1) << "the waiting routine holds its captures";
        EXPECT_EQ(LiveRoutineCount(), 1u);
        *flag = true;
        Frames(5);
        EXPECT_EQ(LiveRoutineCount(), 0u);
        // Back to the local owner alone: a higher count would be a capture that leaked.
        EXPECT_EQ(flag.use_count(), 1);
    }
}

TEST_F(TaskTest, ACalledLambdaTemporaryWithCapturesIsRefusedNotStarted) {
    // Refusal depends on the promise being able to see the closure, which is settled at compile
    // time, so elsewhere there is nothing to check.
    if (!detail::kPromiseSeesClosures) GTEST_SKIP() << "this compiler does not show a lambda's closure to its promise";
    testing_support::LogCapture log;
    Host* host = Node::Create("host")->AddComponent<Host>();
    std::vector<std::string> out;
    std::string text(40, 'x');
    // The closure of each of these dies at the semicolon; the routine would read it later.
    EXPECT_FALSE(host->StartCoroutine([text, &out]() -> Task<void> {
        co_await NextFrame{};
        out.push_back(text);
    }()));
    EXPECT_FALSE(Spawn([text, &out]() -> Task<void> {
        co_await NextFrame{};
        out.push_back(text);
    }()));
    // Refused on the spot: the outcome is done and carries an error without a frame having run, so
    // a caller waiting for it does not wait forever.
    auto outcome = SpawnWithResult([text]() -> Task<std::string> { co_return text; }());
    EXPECT_TRUE(outcome->done);
    EXPECT_TRUE(outcome->error);
    Frames(2);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(LiveRoutineCount(), 0u);
    EXPECT_TRUE(log.Contains("Pass the lambda itself"));
}

TEST_F(TaskTest, CoroutinesThatOwnWhatTheyUseStartAsUsual) {
    testing_support::LogCapture log;
    std::vector<std::string> out;
    // Still fine: a capturing lambda awaited while it lives, a lambda without captures, a member or
    // free coroutine whose parameters are copied into its frame.
    auto routine = [&out]() -> Task<void> {
        // The closure is a local of the awaiting routine's frame, so it lives through the wait
        // that reads from it.
        auto inner = [text = std::string(40, 'a')]() -> Task<void> { co_await NextFrame{}; };
        co_await inner();
        out.push_back("awaited");
    };
    // Handed over uncalled, so the routine keeps its own copy of the closure.
    EXPECT_TRUE(Spawn(routine));
    EXPECT_TRUE(Spawn([](std::vector<std::string>* o) -> Task<void> {
        co_await NextFrame{};
        o->push_back("no captures");
    }(&out)));
    Frames(3);
    EXPECT_EQ(out, (std::vector<std::string>{"awaited", "no captures"}));
    // An empty log shows that none of these forms is mistaken for the refused one.
    EXPECT_TRUE(log.Texts().empty());
}
