/*
 * Checks two ways to hold one instance of a type: a plain object built by the first Instance()
 * call, and a component that takes the place when it is added to a node. A refused duplicate
 * throws nothing; it shows in the captured log and, for components, in its removal at the next
 * frame step. The fixture resets the world around each test, so no node carries over from one to
 * the next.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "framework/events/Singleton.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using namespace framework;

namespace {

class Counter : public Singleton<Counter> {
public:
    int value = 0;
};

class Service : public SingletonBehaviour<Service> {
public:
    int awakeAfterBase = 0;

protected:
    // The override replaces the base Awake, so it has to call it by hand. A refusal in there
    // returns normally and does not stop the lines after it.
    void Awake() override {
        SingletonBehaviour<Service>::Awake();
        ++awakeAfterBase;  // runs on a refused duplicate too
    }
};

class Other : public SingletonBehaviour<Other> {};

// Its constructor fails while `failures` is above 0.
class Flaky : public Singleton<Flaky> {
public:
    // Static because it is set before any object exists. With 1, the first construction lowers it
    // to 0 and throws, and the second succeeds.
    static inline int failures = 0;
    Flaky() {
        if (failures > 0) {
            --failures;
            throw std::runtime_error("not yet");
        }
    }
};

// Reads Instance() in its own constructor, as code that wires itself up at creation does.
class SelfAware : public Singleton<SelfAware> {
public:
    // Instance() is entered again here while the outer call is still constructing. It has to
    // answer null: building another object would recurse without end, and re-entering a
    // function-local static's initialisation is undefined.
    SelfAware() : seenWhileMade(Instance()) {}
    SelfAware* seenWhileMade;
};

// A copy or a move would be a second instance that no one constructed by hand and that logs nothing.
static_assert(!std::is_copy_constructible_v<Counter> && !std::is_move_constructible_v<Counter>);
static_assert(!std::is_copy_assignable_v<Counter> && !std::is_move_assignable_v<Counter>);
static_assert(!std::is_copy_constructible_v<Service> && !std::is_move_constructible_v<Service>);
static_assert(!std::is_copy_assignable_v<Service> && !std::is_move_assignable_v<Service>);
// Both kinds answer Instance() with a pointer, so `auto s = T::Instance();` copies nothing.
static_assert(std::is_same_v<decltype(Counter::Instance()), Counter*>);
static_assert(std::is_same_v<decltype(Service::Instance()), Service*>);

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override { FrameLoop::ResetWorld(); }
    void TearDown() override { FrameLoop::ResetWorld(); }
    testing_support::LogCapture log;
};

TEST_F(SingletonTest, PlainSingletonIsCreatedOnFirstUseAndRefusesHandMadeCopies) {
    // This call must come before `extra`, which is refused only because the place is already
    // taken.
    Counter::Instance()->value = 5;
    EXPECT_TRUE(log.Texts().empty());
    Counter extra;
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_TRUE(log.Texts()[0].starts_with("[Error]|"));
    EXPECT_TRUE(log.Texts()[0].ends_with(" Could not create Singleton<Counter> component twice."));
    EXPECT_EQ(Counter::Instance()->value, 5);
    EXPECT_NE(Counter::Instance(), &extra);
}

TEST_F(SingletonTest, AConstructorReadingInstanceSeesNoneAndTheInstanceIsMadeOnce) {
    SelfAware* made = SelfAware::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->seenWhileMade, nullptr);
    EXPECT_EQ(SelfAware::Instance(), made);
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(SingletonTest, AConstructorThatThrowsLetsTheNextUseTryAgain) {
    Flaky::failures = 1;
    EXPECT_THROW(Flaky::Instance(), std::runtime_error);
    Flaky* made = Flaky::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Flaky::Instance(), made);
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(SingletonTest, SecondComponentIsDestroyedAndTheFirstStays) {
    Node* a = Node::Create("a");
    Service* first = a->AddComponent<Service>();
    Node* b = Node::Create("b");
    Service* second = b->AddComponent<Service>();
    // Taken while the component is still alive. After the frame step `second` dangles and must not
    // be read, whereas the Ref turns false.
    Ref<Service> secondRef(second);
    EXPECT_EQ(Service::Instance(), first);
    EXPECT_EQ(second->awakeAfterBase, 1);
    EXPECT_TRUE(log.Contains("Could not create SingletonBehaviour<Service> component twice, ignore."));
    FrameLoop::Step(0.1);
    EXPECT_FALSE(secondRef);
    EXPECT_NE(SceneManager::Find("b"), nullptr);  // only the component goes, not its node
    EXPECT_EQ(Service::Instance(), first);
}

TEST_F(SingletonTest, RootNodesAreKeptAcrossScenesNodesUnderSingletonsAreAccepted) {
    Node* root = Node::Create("root");
    root->AddComponent<Service>();
    // The parent needs its Service before this child gets Other, since a node's ancestry is judged
    // when the component is added.
    Node* child = Node::Create("child", root);
    child->AddComponent<Other>();
    EXPECT_NE(Other::Instance(), nullptr);
    EXPECT_EQ(root->scene(), &SceneManager::Kept());
    SceneManager::LoadScene("next");
    EXPECT_NE(Service::Instance(), nullptr);
    EXPECT_NE(Other::Instance(), nullptr);
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(SingletonTest, NodeUnderPlainParentIsRefused) {
    Node* parent = Node::Create("plain");
    Node* child = Node::Create("child", parent);
    // The refusal leaves Instance() null at once, but the component itself stays on the node until
    // the frame step below.
    child->AddComponent<Other>();
    EXPECT_EQ(Other::Instance(), nullptr);
    EXPECT_TRUE(log.Contains(
        "SingletonBehaviour only work for root SceneNodes or SceneNodes under SingletonBehaviour SceneNodes, ignore."));
    FrameLoop::Step(0.1);
    EXPECT_EQ(child->GetComponent<Other>(), nullptr);
}

TEST_F(SingletonTest, DestroyingTheInstanceClearsItAndANewOneClaimsIt) {
    Node* a = Node::Create("a");
    a->AddComponent<Service>();
    // No frame step is needed: the instance is already null on the next line. A stale one would
    // make the second Service a logged duplicate.
    DestroyImmediate(a);
    EXPECT_EQ(Service::Instance(), nullptr);
    Node* b = Node::Create("b");
    Service* next = b->AddComponent<Service>();
    EXPECT_EQ(Service::Instance(), next);
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(SingletonTest, SingletonsAreEventScopesOfTheirOwn) {
    Node* n = Node::Create("svc");
    Service* svc = n->AddComponent<Service>();
    int heardThroughScope = 0, heardOnBus = 0;
    svc->AddListener("PING", VoidHandler([&] { ++heardThroughScope; }));
    EventDispatcher::AddListener("PING", VoidHandler([&] { ++heardOnBus; }));
    svc->Dispatch("PING");
    EXPECT_EQ(heardThroughScope, 1);
    EXPECT_EQ(heardOnBus, 0);  // a scope's record reaches only that scope's listeners
    // Same name, different sender: Counter is a scope too, so the count for `svc` stays at 1.
    Counter::Instance()->Dispatch("PING");
    EXPECT_EQ(heardThroughScope, 1);
    // Both lambdas hold references to this test's locals, so they must be off the bus before it
    // returns.
    EventDispatcher::RemoveAllListeners("PING");
}

}  // namespace
