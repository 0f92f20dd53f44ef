#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "framework/boot/Main.h"
#include "framework/events/DelayEvents.h"
#include "framework/events/EventDispatcher.h"

using namespace engine;
using namespace framework;

namespace {

// Frames run through Main, which drives DelayEvents::Update on every tick.
class DelayEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameLoop::ResetWorld();
        DelayEvents::RemoveAll();
        Node::Create("Main")->AddComponent<Main>();
    }
    void TearDown() override {
        DelayEvents::RemoveAll();
        FrameLoop::ResetWorld();
    }
    static void Frames(int n, double step = 0.1) {
        for (int i = 0; i < n; ++i) FrameLoop::Step(step);
    }
    std::vector<std::string> calls;
    DelayEvents::Handler Record(std::string tag) {
        return [this, tag] { calls.push_back(tag); };
    }
};

TEST_F(DelayEventsTest, IdsCountUpAndEmptyHandlerIsRefused) {
    EXPECT_EQ(DelayEvents::Add(nullptr, 1), 0);
    int a = DelayEvents::Add(Record("a"), 1);
    int b = DelayEvents::Add(Record("b"), 1, true);
    EXPECT_EQ(b, a + 1);
}

TEST_F(DelayEventsTest, SameNameReplacesThePendingEvent) {
    for (bool logic : {false, true}) {
        calls.clear();
        int first = DelayEvents::Add(Record("first"), 0.1, logic, "n");
        int second = DelayEvents::Add(Record("second"), 0.1, logic, "n");
        EXPECT_FALSE(DelayEvents::Contains(first));
        EXPECT_TRUE(DelayEvents::Contains(second));
        Frames(3);
        EXPECT_EQ(calls, std::vector<std::string>{"second"}) << "logic=" << logic;
        DelayEvents::RemoveAll();
    }
}

TEST_F(DelayEventsTest, LogicEventsDueTogetherRunNewestFirstAndAreDestroyed) {
    int older = DelayEvents::Add(Record("older"), 0.15, true);
    DelayEvents::Add(Record("newer"), 0.05, true);
    Frames(1);  // 0.1: only "newer" is due
    EXPECT_EQ(calls, std::vector<std::string>{"newer"});
    calls.clear();
    DelayEvents::Add(Record("latest"), 0.1, true);
    Frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"latest", "older"}));
    EXPECT_EQ(DelayEvents::Count(), 0u);
    int id = older;
    DelayEvents::Remove(id);  // fired on the logic path: nothing to remove
    EXPECT_EQ(id, older);
}

TEST_F(DelayEventsTest, ZeroDelayLogicEventRunsOnTheNextUpdateEvenWithZeroStep) {
    DelayEvents::Add(Record("now"), 0, true);
    DelayEvents::Update(0, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"now"});
}

TEST_F(DelayEventsTest, AThrowingCallbackStopsTheOnesBehindIt) {
    DelayEvents::Add(Record("older"), 0, true);
    DelayEvents::Add([] { throw std::runtime_error("x"); }, 0, true);
    DelayEvents::Add(Record("newest"), 0, true);
    EXPECT_NO_THROW(DelayEvents::Update(0.1f, 0.1f));
    EXPECT_EQ(calls, std::vector<std::string>{"newest"});
    EXPECT_EQ(DelayEvents::Count(), 0u);  // the one behind stays destroyed
}

TEST_F(DelayEventsTest, RoutineEventsFollowTheirClock) {
    DelayEvents::Add(Record("game"), 0.25, false);
    DelayEvents::Add(Record("real"), 0.25, false, {}, true);
    DelayEvents::Add(Record("logic-game"), 0.25, true);
    DelayEvents::Add(Record("logic-real"), 0.25, true, {}, true);
    Time::SetTimeScale(0);
    Frames(4);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"logic-real", "real"}));
    Time::SetTimeScale(1);
    calls.clear();
    Frames(12);  // the logic path counts the smoothed step, which takes a few frames to recover
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"game", "logic-game"}));
}

TEST_F(DelayEventsTest, RoutineEventThrowsQuietlyAndStaysRegisteredAfterFiring) {
    int id = DelayEvents::Add([] { throw std::runtime_error("dropped"); }, 0.1);
    Frames(2);
    EXPECT_TRUE(DelayEvents::Contains(id));
    DelayEvents::Remove(id);  // fired on the routine path: removal clears the variable
    EXPECT_EQ(id, 0);
}

TEST_F(DelayEventsTest, RemoveByIdNameHandlerAndTarget) {
    struct Client {
        std::vector<std::string>* calls;
        void Ping() { calls->push_back("ping"); }
    };
    Client client{&calls};
    int bad = -3;
    DelayEvents::Remove(bad);
    EXPECT_EQ(bad, -3);
    int byId = DelayEvents::Add(Record("id"), 0.1, true);
    DelayEvents::Add(Record("name"), 0.1, true, "named");
    DelayEvents::Add(DelayEvents::Handler(&client, &Client::Ping), 0.1);
    DelayEvents::Add(DelayEvents::Handler(&client, &Client::Ping), 0.1, true);
    DelayEvents::Remove(byId);
    EXPECT_EQ(byId, 0);
    DelayEvents::Remove("named");
    DelayEvents::Remove(DelayEvents::Handler(&client, &Client::Ping));  // the first of the two
    EXPECT_EQ(DelayEvents::Count(), 1u);
    Frames(2);
    EXPECT_EQ(calls, std::vector<std::string>{"ping"});
    DelayEvents::Add(DelayEvents::Handler(&client, &Client::Ping), 1);
    DelayEvents::Add(Record("other"), 1);
    DelayEvents::RemoveAll(&client);
    EXPECT_EQ(DelayEvents::Count(), 1u);
    DelayEvents::RemoveAll();
    EXPECT_EQ(DelayEvents::Count(), 0u);
}

// A client whose handler is bound through a base that does not start the object.
struct First {
    virtual ~First() = default;
    int padding = 0;
};
struct Second {
    virtual ~Second() = default;
    void Ping() { ++pings; }
    int pings = 0;
};
struct Both : First, Second {};

TEST_F(DelayEventsTest, RemoveAllFindsTheTargetThroughAnyOfItsBases) {
    Both both;
    Second* base = &both;
    ASSERT_NE(static_cast<const void*>(base), static_cast<const void*>(&both));
    struct Case {
        const char* name;
        std::function<void()> removeAll;
        std::size_t left;  // "other", and the lambda unless the pointer matches the one it was given
    } cases[] = {
        {"base pointer", [&] { DelayEvents::RemoveAll(base); }, 1},
        {"whole object", [&] { DelayEvents::RemoveAll(&both); }, 2},
        {"untyped whole object", [&] { DelayEvents::RemoveAll(static_cast<const void*>(&both)); }, 2},
    };
    for (const Case& c : cases) {
        DelayEvents::Add(DelayEvents::Handler(base, &Second::Ping), 0, true);
        DelayEvents::Add(DelayEvents::Handler(base, [] {}), 0, true);  // a lambda keeps the pointer given
        DelayEvents::Add(Record("other"), 1, true);
        c.removeAll();
        EXPECT_EQ(DelayEvents::Count(), c.left) << c.name;
        DelayEvents::RemoveAll();
    }
    DelayEvents::Update(1, 1);
    EXPECT_EQ(both.pings, 0);
}

TEST_F(DelayEventsTest, CallbackThatRemovesItselfOrSchedulesMore) {
    int self = 0;
    self = DelayEvents::Add([&] {
        DelayEvents::Remove(self);
        DelayEvents::Add(Record("added"), 0, true);
    }, 0.05);
    Frames(1);  // fires, removes itself, adds a logic event not counted in this pass
    EXPECT_TRUE(calls.empty());
    Frames(1);
    EXPECT_EQ(calls, std::vector<std::string>{"added"});
}

TEST_F(DelayEventsTest, RoutinesStopWhenTheBootControllerGoes) {
    DelayEvents::Add(Record("never"), 0.2);
    DestroyImmediate(SceneManager::Find("Main"));
    Frames(5);
    EXPECT_TRUE(calls.empty());
}

// A component that schedules callbacks on itself and is destroyed before they are due.
class Timed : public Component {
public:
    static inline int fired = 0;
    void Fire() { ++fired; }
};

TEST_F(DelayEventsTest, ACallbackBoundToADestroyedComponentDoesNotRun) {
    Timed::fired = 0;
    Timed* timed = Node::Create("timed")->AddComponent<Timed>();
    DelayEvents::Add(DelayEvents::Handler(timed, &Timed::Fire), 0.2);                     // routine path
    DelayEvents::Add(DelayEvents::Handler(timed, &Timed::Fire), 0.2, true);               // logic update
    DelayEvents::Add(DelayEvents::Handler(timed, [timed] { timed->Fire(); }), 0.2, true);  // a bound lambda
    DestroyImmediate(timed->node());
    Frames(5);
    EXPECT_EQ(Timed::fired, 0);
}

// Owners of delayed callbacks that are not engine objects: a plain object that removes its
// callbacks in its destructor, and an event scope that does not.
struct PlainOwner {
    static inline int ticks = 0;
    int own = 0;
    ~PlainOwner() { DelayEvents::RemoveAll(this); }
    void Tick() { ticks += ++own; }
    void Quit() { delete this; }
};
struct ScopeOwner : Dispatcher {
    static inline int ticks = 0;
    int own = 0;
    void Tick() { ticks += ++own; }
    void Quit() { delete this; }
};

// Schedules two logic-update callbacks of a new Owner due together: Tick, then Quit (deletes it).
template <class Owner, bool BoundLambdas>
void ScheduleTickThenQuit() {
    auto* o = new Owner();
    if constexpr (BoundLambdas) {
        DelayEvents::Add(DelayEvents::Handler(o, [o] { o->Tick(); }), 0.1, true, {}, true);  // the other clock
        DelayEvents::Add(DelayEvents::Handler(o, [o] { o->Quit(); }), 0.1, true);
    } else {
        DelayEvents::Add(DelayEvents::Handler(o, &Owner::Tick), 0.1, true);
        DelayEvents::Add(DelayEvents::Handler(o, &Owner::Quit), 0.1, true);
    }
}

// Two callbacks of one owner come due in one pass; the one that runs first (the newer) deletes
// the owner. The other must not run on the freed object.
TEST_F(DelayEventsTest, ACallbackOfAnOwnerDeletedEarlierInTheSamePassDoesNotRun) {
    struct Case {
        const char* owner;
        void (*schedule)();
        int* ticks;
    };
    const Case cases[] = {
        {"plain object, member", ScheduleTickThenQuit<PlainOwner, false>, &PlainOwner::ticks},
        {"plain object, bound lambda", ScheduleTickThenQuit<PlainOwner, true>, &PlainOwner::ticks},
        {"event scope, member", ScheduleTickThenQuit<ScopeOwner, false>, &ScopeOwner::ticks},
        {"event scope, bound lambda", ScheduleTickThenQuit<ScopeOwner, true>, &ScopeOwner::ticks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        *c.ticks = 0;
        c.schedule();
        DelayEvents::Add(Record("other"), 0.1, true);  // not the owner's: it still runs in that pass
        DelayEvents::Update(0.2f, 0.2f);
        EXPECT_EQ(*c.ticks, 0);
        EXPECT_EQ(calls, std::vector<std::string>{"other"});
        EXPECT_EQ(DelayEvents::Count(), 0u);
        calls.clear();
    }
}

}  // namespace
