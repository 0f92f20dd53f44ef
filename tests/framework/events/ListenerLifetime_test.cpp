// Listeners and scopes whose objects die while the bus still knows them. Game code forgets to
// unsubscribe; the bus must never call into a dead object or let a new object inherit the
// entries of the one that had its address before.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "framework/events/Singleton.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using namespace framework;

namespace {

// Counts in a static, so a call into a dead object shows even where nothing else would.
class Scope : public Dispatcher {
public:
    static inline int heard = 0;
    int ownHeard = 0;
    void OnVoid() {
        ++heard;
        ++ownHeard;
    }
    void OnNormal(Event_*) { OnVoid(); }
};

// Registers on the bus in Awake and never removes anything, in each of the handler kinds.
class Listening : public SingletonBehaviour<Listening> {
public:
    static inline int heard = 0;
    void OnVoid() { ++heard; }
    void OnNormal(Event_*) { ++heard; }

protected:
    void Awake() override {
        SingletonBehaviour<Listening>::Awake();
        EventDispatcher::AddListener("PING", VoidHandler(this, &Listening::OnVoid));
        EventDispatcher::AddListener("PING", NormalHandler(this, &Listening::OnNormal));
        EventDispatcher::AddListener("PING", NormalHandler(this, [this](Event_*) { OnVoid(); }));
        AddListener("PING", VoidHandler(this, &Listening::OnVoid));  // through its own scope
    }
};

// A scope kept in a fixed buffer, so that a second one gets the very same address.
class Slot {
public:
    Scope* Make() { return new (bytes_) Scope(); }
    static void Kill(Scope* s) { s->~Scope(); }

private:
    alignas(Scope) unsigned char bytes_[sizeof(Scope)];
};

class ListenerLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        FrameLoop::ResetWorld();
        std::vector<std::string> names;
        for (auto& [name, list] : EventDispatcher::listenerDic()) names.push_back(name);
        for (auto& name : names) EventDispatcher::RemoveAllListeners(name);
        Scope::heard = 0;
        Listening::heard = 0;
    }
    static std::size_t ListSize(const std::string& name) {
        auto it = EventDispatcher::listenerDic().find(name);
        return it == EventDispatcher::listenerDic().end() ? 0 : it->second->size();
    }
    testing_support::LogCapture log;
};

TEST_F(ListenerLifetimeTest, ADeletedScopeTakesItsHandlersOffTheBus) {
    auto* scope = new Scope();
    EventDispatcher::AddListener("PING", VoidHandler(scope, &Scope::OnVoid));
    scope->AddListener("PING", VoidHandler(scope, &Scope::OnVoid));
    EventDispatcher::Dispatch("PING", Event_::Pop());
    EXPECT_EQ(Scope::heard, 1);
    delete scope;
    EXPECT_EQ(ListSize("PING"), 0u);
    EventDispatcher::Dispatch("PING");  // no record: every entry, whatever its sender
    EventDispatcher::Dispatch("PING", Event_::Pop());
    EXPECT_EQ(Scope::heard, 1);
}

// A scope that is not its class's first base: its address inside the object is not the object's.
struct Before {
    virtual ~Before() = default;
    long padding = 0;
};
class LateScope : public Before, public Scope {};

TEST_F(ListenerLifetimeTest, AScopeThatIsNotTheFirstBaseTakesItsHandlersWithIt) {
    auto* scope = new LateScope();
    ASSERT_NE(static_cast<void*>(static_cast<Dispatcher*>(scope)), static_cast<void*>(scope));
    EventDispatcher::AddListener("PING", VoidHandler(scope, &LateScope::OnVoid));
    EventDispatcher::AddListener("PING", NormalHandler(scope, &LateScope::OnNormal));
    EventDispatcher::AddListener("PING", VoidHandler(scope, [scope] { scope->OnVoid(); }));
    EventDispatcher::Dispatch("PING");
    EXPECT_EQ(Scope::heard, 3);
    delete scope;
    EXPECT_EQ(ListSize("PING"), 0u);
    EventDispatcher::Dispatch("PING");
    EXPECT_EQ(Scope::heard, 3);
}

// A listener clears the name (its list now lives only for the running dispatch) and then deletes
// a scope whose handler sits later in that list: the dispatch must pass over it.
template <class S, class Handler>
void ClearThenDelete(S* victim, Handler victimsOwn) {
    EventDispatcher::AddListener("X", VoidHandler([victim] {
        EventDispatcher::RemoveAllListeners("X");
        delete victim;
    }));
    EventDispatcher::AddListener("X", victimsOwn);
}

TEST_F(ListenerLifetimeTest, AScopeDeletedAfterItsNameWasClearedMidDispatchIsNotCalled) {
    struct Case {
        const char* scope;
        void (*arrange)();
    };
    const Case cases[] = {
        {"first base", [] {
             auto* victim = new Scope();
             ClearThenDelete(victim, VoidHandler(victim, &Scope::OnVoid));
         }},
        {"second base", [] {
             auto* victim = new LateScope();
             ClearThenDelete(victim, NormalHandler(victim, &LateScope::OnNormal));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        Clear();
        c.arrange();
        EventDispatcher::Dispatch("X");
        EXPECT_EQ(Scope::heard, 0);
        EXPECT_EQ(ListSize("X"), 0u);
    }
}

TEST_F(ListenerLifetimeTest, ANewScopeAtADeadScopesAddressHearsNothingOfIt) {
    Slot slot;
    Scope* first = slot.Make();
    int heard = 0;
    first->AddListener("PING", VoidHandler([&] { ++heard; }));
    EventDispatcher::AddListener("PING", VoidHandler(first, &Scope::OnVoid));
    first->Dispatch("PING");
    EXPECT_EQ(heard, 1);
    Slot::Kill(first);

    Scope* second = slot.Make();
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    second->Dispatch("PING");
    EventDispatcher::Dispatch("PING");
    EXPECT_EQ(heard, 1) << "a listener of the dead scope heard the new one";
    EXPECT_EQ(second->ownHeard, 0) << "a handler bound to the dead scope ran on the new one";
    // The new scope's own listeners work as usual.
    second->AddListener("PING", VoidHandler(second, &Scope::OnVoid));
    second->Dispatch("PING");
    EXPECT_EQ(second->ownHeard, 1);
    Slot::Kill(second);
    EXPECT_EQ(ListSize("PING"), 0u);
}

TEST_F(ListenerLifetimeTest, ADestroyedComponentIsNeverCalledWhicheverWayItDies) {
    struct Case {
        const char* how;
        void (*destroy)(Listening*);
    };
    const Case cases[] = {
        {"DestroyImmediate", [](Listening* c) { DestroyImmediate(c); }},
        {"Destroy at the end of the frame", [](Listening* c) {
             Destroy(c);
             FrameLoop::Step(0.02);
         }},
        {"its node destroyed", [](Listening* c) { DestroyImmediate(c->node()); }},
        {"its node destroyed at the end of the frame", [](Listening* c) { Destroy(c->node()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Clear();
        Listening* component = Node::Create("svc")->AddComponent<Listening>();
        EventDispatcher::Dispatch("PING");
        EXPECT_EQ(Listening::heard, 4);
        c.destroy(component);
        FrameLoop::Step(0.02);  // the component's memory is gone now
        EventDispatcher::Dispatch("PING");
        EventDispatcher::Dispatch("PING", Event_::Pop());
        EXPECT_EQ(Listening::heard, 4);
        // Its entries went with its memory; a new instance registers afresh.
        EXPECT_EQ(ListSize("PING"), 0u);
        Node::Create("svc2")->AddComponent<Listening>();
        EXPECT_EQ(ListSize("PING"), 4u);
        EventDispatcher::Dispatch("PING");
        EXPECT_EQ(Listening::heard, 8);
    }
}

TEST_F(ListenerLifetimeTest, AHandlerOfADeadComponentMatchesNoOtherComponent) {
    Listening* old = Node::Create("old")->AddComponent<Listening>();
    const VoidHandler oldHandler(old, &Listening::OnVoid);
    DestroyImmediate(old);
    // A removal through the dead object's own handler still finds its entry.
    // Handlers of different objects never match, alive or not, even at one address.
    Listening* next = Node::Create("next")->AddComponent<Listening>();
    EXPECT_FALSE(oldHandler == VoidHandler(next, &Listening::OnVoid));
    EventDispatcher::RemoveListener("PING", oldHandler);
    EXPECT_EQ(ListSize("PING"), 4u);
    EventDispatcher::RemoveListener("PING", VoidHandler(next, &Listening::OnVoid));
    EXPECT_EQ(ListSize("PING"), 3u);
}

}  // namespace
