/*
 * Pins down when component hooks run as nodes are created, activated, stepped, destroyed and
 * carried between scenes. Components append "tag.Hook" strings to one shared list, and the tests
 * compare that list with the expected order or count entries in it. FrameLoop::Step plays one
 * frame, so deferred work such as Destroy becomes visible after a step, while DestroyImmediate and
 * LoadScene are checked straight after the call. Ref tells whether an object still lives without
 * touching its memory. The later tests use a component that acts from inside a chosen hook, to
 * destroy, load or attach things while the engine is in the middle of doing so itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"
#include "engine/core/Scene.h"
#include "engine/core/Task.h"
#include "tests/support/LogCapture.h"

using namespace engine;

namespace {

// Written by the hooks of Recorder, Actor and Ticker. It is global so that hooks run by the world
// reset in TearDown still have a list to write to.
std::vector<std::string> g_calls;

// Logs its hooks under a tag. On an active node Awake and OnEnable have run before AddComponent
// returns, so a tag assigned afterwards shows from the next hook on and the first two entries read
// "r".
class Recorder : public Component {
public:
    std::string tag = "r";

protected:
    void Awake() override { g_calls.push_back(tag + ".Awake"); }
    void OnEnable() override { g_calls.push_back(tag + ".OnEnable"); }
    void Start() override { g_calls.push_back(tag + ".Start"); }
    void Update() override { g_calls.push_back(tag + ".Update"); }
    void LateUpdate() override { g_calls.push_back(tag + ".LateUpdate"); }
    void OnDisable() override { g_calls.push_back(tag + ".OnDisable"); }
    void OnDestroy() override { g_calls.push_back(tag + ".OnDestroy"); }
};

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameLoop::ResetWorld();
        // Cleared after the reset, since taking down leftover nodes can itself append entries.
        g_calls.clear();
    }
    void TearDown() override { FrameLoop::ResetWorld(); }
};

TEST_F(LifecycleTest, HooksRunInEngineOrder) {
    Node* n = Node::Create("n");
    n->AddComponent<Recorder>();
    // Start is absent here: it waits for the first frame, while the other two run inside
    // AddComponent.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    g_calls.clear();
    FrameLoop::Step(0.1);
    FrameLoop::Step(0.1);
    // Two frames but a single Start, which comes ahead of the component's first Update.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"r.Start", "r.Update", "r.LateUpdate", "r.Update", "r.LateUpdate"}));
    g_calls.clear();
    n->SetActive(false);
    FrameLoop::Step(0.1);
    n->SetActive(true);
    DestroyImmediate(n);
    // The step taken while inactive adds nothing. Activating again repeats OnEnable but neither
    // Awake nor Start, and destroying an enabled component disables it first.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"r.OnDisable", "r.OnEnable", "r.OnDisable", "r.OnDestroy"}));
}

TEST_F(LifecycleTest, InactiveNodeDefersAwakeUntilActivated) {
    Node* parent = Node::Create("p");
    parent->SetActive(false);
    Node* child = Node::Create("c", parent);
    // The child itself is active; an inactive ancestor is enough to hold back its hooks.
    child->AddComponent<Recorder>();
    FrameLoop::Step(0.1);
    EXPECT_TRUE(g_calls.empty());
    parent->SetActive(true);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    // Destroying a component that never awoke runs no hooks.
    g_calls.clear();
    parent->SetActive(false);
    Node* other = Node::Create("o", parent);
    other->AddComponent<Recorder>()->tag = "o";
    DestroyImmediate(other);
    // The one entry comes from the first recorder, disabled along with the parent. The second has
    // its tag set before any hook could run, so a stray call would show up as "o.".
    EXPECT_EQ(g_calls, (std::vector<std::string>{"r.OnDisable"}));
}

TEST_F(LifecycleTest, DeferredDestroyRunsAtEndOfFrameAndRefsReadEmpty) {
    Node* n = Node::Create("n");
    Recorder* r = n->AddComponent<Recorder>();
    Ref<Recorder> ref(r);
    Ref<Node> nodeRef(n);
    FrameLoop::Step(0.1);
    g_calls.clear();
    // Marks the component for the end of the next frame. From here lookups skip it, yet its memory
    // and the refs to it stay good.
    Destroy(r);
    EXPECT_TRUE(ref);  // still there until the frame ends
    EXPECT_EQ(n->GetComponent<Recorder>(), nullptr);  // but no longer found
    FrameLoop::Step(0.1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.Get(), nullptr);
    // Destroying a component leaves its node in place.
    EXPECT_TRUE(nodeRef);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"r.OnDisable", "r.OnDestroy"}));  // no Update after Destroy
    Destroy(n);
    Destroy(n);  // twice is harmless
    FrameLoop::Step(0.1);
    EXPECT_FALSE(nodeRef);
}

TEST_F(LifecycleTest, ThrowingHookIsLoggedAndTheFrameGoesOn) {
    // Counts before throwing, so the count proves that a hook which threw in one frame is called
    // again in the next.
    struct Thrower : Component {
        int updates = 0;
        void Update() override {
            ++updates;
            throw std::runtime_error("boom");
        }
    };
    testing_support::LogCapture log;
    Node* n = Node::Create("n");
    auto* t = n->AddComponent<Thrower>();
    // Added after the thrower, so its two updates show that the exception ended one hook and not
    // the rest of the frame.
    n->AddComponent<Recorder>();
    FrameLoop::Step(0.1);
    FrameLoop::Step(0.1);
    EXPECT_EQ(t->updates, 2);
    EXPECT_TRUE(log.Contains("boom"));
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "r.Update"), 2);
}

TEST_F(LifecycleTest, KeptNodesSurviveSceneChange) {
    Node* kept = Node::Create("kept");
    Node* child = Node::Create("child", kept);
    child->AddComponent<Recorder>()->tag = "k";
    Node* dropped = Node::Create("dropped");
    dropped->AddComponent<Recorder>()->tag = "d";
    DontDestroyOnLoad(kept);
    Ref<Node> keptRef(kept), droppedRef(dropped);
    // Drops the Awake and OnEnable entries, which were logged under "r" before the tags were set.
    g_calls.clear();
    // The switch is complete when the call returns: the old scene is gone and the callback's node
    // belongs to the new one. No step is needed before the checks.
    SceneManager::LoadScene("Next", [](Scene& s) { Node::Create("fresh"); (void)s; });
    EXPECT_TRUE(keptRef);
    EXPECT_FALSE(droppedRef);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"d.OnDisable", "d.OnDestroy"}));
    EXPECT_EQ(SceneManager::Active().name(), "Next");
    EXPECT_NE(SceneManager::Find("fresh"), nullptr);
    // A path starts at a root node's name, and the search covers kept nodes as well as those of
    // the active scene.
    EXPECT_EQ(SceneManager::Find("kept/child"), child);
}

TEST_F(LifecycleTest, HierarchyPathsAndSiblings) {
    Node* root = Node::Create("root");
    Node* a = Node::Create("a", root);
    Node* b = Node::Create("b", a);
    Node* c = Node::Create("c", root);
    struct Case { const char* path; Node* expected; };
    // Lookup goes through direct children, one name per segment, so "b" is not found from the root
    // although "a/b" is. Empty segments are skipped: "a//b/" gives b, and the empty path gives the
    // starting node itself.
    const Case cases[] = {{"a/b", b}, {"a", a}, {"", root}, {"a//b/", b}, {"b", nullptr}, {"a/x", nullptr}, {"c", c}};
    for (auto& cs : cases) EXPECT_EQ(root->Find(cs.path), cs.expected) << cs.path;
    EXPECT_EQ(b->Path(), "root/a/b");
    // Moves c ahead of a, which was created first. An index past the end reads as null.
    c->SetSiblingIndex(0);
    EXPECT_EQ(root->GetChild(0), c);
    EXPECT_EQ(root->GetChild(5), nullptr);
    testing_support::LogCapture log;
    EXPECT_FALSE(root->SetParent(b));  // would make a cycle
    EXPECT_TRUE(log.Contains("descendant"));
}

TEST_F(LifecycleTest, WorldPlacementFollowsParents) {
    Node* parent = Node::Create("p");
    parent->SetLocalPosition({10, 0, 0});
    parent->SetLocalEulerAngles({0, 0, 90});
    parent->SetLocalScale({2, 2, 2});
    Node* child = Node::Create("c", parent);
    child->SetLocalPosition({1, 0, 0});
    // Scale applies first, then rotation, then translation: (1,0,0) doubles to (2,0,0), turns 90
    // degrees about z into (0,2,0), and moves by the parent's position to (10,2,0).
    Vector3 p = child->position();
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.y, 2, 1e-4);
    // With no parent, local values equal world values, so the node has to take over the parent's
    // rotation and scale: y 2, z 90 and scale 2.
    child->SetParent(nullptr, true);  // keeps its world placement
    EXPECT_NEAR(child->localPosition().y, 2, 1e-4);
    EXPECT_NEAR(child->localEulerAngles().z, 90, 1e-3);
    EXPECT_NEAR(child->localScale().x, 2, 1e-4);
    // Three different angles, so swapped axes or another rotation order would not come back as the
    // same numbers.
    Vector3 e = Quaternion::Euler({30, 45, 60}).EulerAngles();
    EXPECT_NEAR(e.x, 30, 1e-3);
    EXPECT_NEAR(e.y, 45, 1e-3);
    EXPECT_NEAR(e.z, 60, 1e-3);
}

TEST_F(LifecycleTest, PausedApplicationHoldsFramesUnlessItRunsInBackground) {
    // The setting outlives a world reset as far as this test is concerned, so the earlier value is
    // put back at the end.
    bool before = Application::runInBackground();
    // At 200 frames a second one frame takes 5 ms, which leaves a run of 0.03 s room for about
    // six. The second run therefore has time to raise the frame count.
    Application::SetTargetFrameRate(200);
    FrameLoop::SendApplicationPause(true);
    Application::SetRunInBackground(false);
    auto frames = Time::frameCount();
    FrameLoop::Run(0.03);
    EXPECT_EQ(Time::frameCount(), frames);
    // The application is still paused here; allowing background running is what lets the frames go
    // on.
    Application::SetRunInBackground(true);
    FrameLoop::Run(0.03);
    EXPECT_GT(Time::frameCount(), frames);
    FrameLoop::SendApplicationPause(false);
    Application::SetRunInBackground(before);
}

// A component that runs an action from one chosen hook and counts every hook it gets.
class Actor : public Component {
public:
    // Compared with the hook's name as text. An empty string, or a word such as "never", matches
    // no hook and leaves the component passive.
    std::string when;
    std::function<void(Actor*)> action;
    int destroys = 0, enables = 0, updates = 0;

protected:
    void Awake() override { Act("Awake"); }
    void OnEnable() override { ++enables; Act("OnEnable"); }
    void Start() override { Act("Start"); }
    void Update() override { ++updates; Act("Update"); }
    void LateUpdate() override { Act("LateUpdate"); }
    void OnDisable() override { Act("OnDisable"); }
    void OnDestroy() override {
        // Counted and logged before the action runs, so a second OnDestroy caused by the action
        // would show as a second entry.
        ++destroys;
        g_calls.push_back(GetNode().name() + ".OnDestroy");
        Act("OnDestroy");
    }

private:
    void Act(const char* hook) {
        if (when != hook || !action) return;
        // Emptying the member first stops a nested hook from running the action again. The closure
        // lives on in the local variable while it runs, even if it destroys the component that
        // held it.
        auto run = std::exchange(action, nullptr);  // once
        run(this);
        // The object must still be readable after its own destruction inside the hook.
        g_calls.push_back(GetNode().name() + "." + hook + " done");
    }
};

// Runs one destruction from one hook per case, then lets the world play on. Each case must end
// with both components and the parent gone, and the acting hook must have returned normally.
TEST_F(LifecycleTest, DestroyImmediateFromInsideHooksIsSafe) {
    using Target = std::function<void(Actor*)>;
    const Target self = [](Actor* a) { DestroyImmediate(a); };
    const Target ownNode = [](Actor* a) { DestroyImmediate(a->node()); };
    const Target parentNode = [](Actor* a) { DestroyImmediate(a->GetNode().parent()); };
    // front() is the passive actor, because it was added to the node before the acting one.
    const Target sibling = [](Actor* a) { DestroyImmediate(a->GetNode().GetComponents<Actor>().front()); };
    const Target deferredSelf = [](Actor* a) { Destroy(a->node()); };
    struct Case { const char* hook; Target target; const char* what; };
    const Case cases[] = {
        {"Awake", self, "self"}, {"Awake", ownNode, "own node"}, {"Awake", parentNode, "parent"},
        {"OnEnable", self, "self"}, {"OnEnable", ownNode, "own node"},
        {"Start", ownNode, "own node"}, {"Start", parentNode, "parent"},
        {"Update", self, "self"}, {"Update", ownNode, "own node"}, {"Update", parentNode, "parent"},
        {"LateUpdate", ownNode, "own node"}, {"Update", sibling, "sibling component"},
        {"OnDisable", self, "self"}, {"OnDisable", ownNode, "own node"}, {"OnDisable", parentNode, "parent"},
        {"OnDestroy", self, "self"}, {"OnDestroy", ownNode, "own node"}, {"OnDestroy", parentNode, "parent"},
        {"OnDestroy", deferredSelf, "deferred own node"}, {"OnDestroy", sibling, "sibling component"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hook) + " destroys " + c.what);
        FrameLoop::ResetWorld();
        Node* parent = Node::Create("parent");
        Node* node = Node::Create("node", parent);
        Actor* first = node->AddComponent<Actor>();  // the sibling
        first->when = "never";
        Ref<Actor> firstRef(first);
        // Components of an inactive node awake once it turns active, with the action armed.
        node->SetActive(false);
        Actor* actor = node->AddComponent<Actor>();
        actor->when = c.hook;
        actor->action = c.target;
        Ref<Actor> ref(actor);
        Ref<Node> parentRef(parent);
        node->SetActive(true);
        // Enough frames to reach Start, Update and LateUpdate, and to carry out a deferred
        // destroy.
        for (int i = 0; i < 3; ++i) FrameLoop::Step(0.1);
        // Cases armed for OnDisable or OnDestroy have not fired yet, so this triggers them. Where
        // the action destroyed the component or its own node, the parent is still there and is
        // removed now.
        if (parentRef) DestroyImmediate(parent);  // the hooks of destruction
        FrameLoop::Step(0.1);
        EXPECT_FALSE(ref);
        EXPECT_FALSE(firstRef);
        EXPECT_FALSE(parentRef);
        // Exactly one "done" means that the action ran once and that the node's name could still
        // be read after it.
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), std::string("node.") + c.hook + " done"), 1);
        g_calls.clear();
    }
}

TEST_F(LifecycleTest, HooksOfDestructionRunOnceWhenTheyDestroyAgain) {
    Node* n = Node::Create("n");
    n->AddComponent<Recorder>();  // taken down after the actor
    Actor* a = n->AddComponent<Actor>();
    a->when = "OnDestroy";
    a->action = [](Actor* self) {
        // Both calls hit objects whose destruction is already under way, and must not start it
        // over.
        DestroyImmediate(self);
        DestroyImmediate(self->node());
    };
    Ref<Node> ref(n);
    DestroyImmediate(n);
    EXPECT_FALSE(ref);
    // Whole strings are compared, so the actor's "n.OnDestroy done" entry does not add to this
    // count.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "n.OnDestroy"), 1);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "r.OnDestroy"), 1);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "r.OnDisable"), 1);
}

TEST_F(LifecycleTest, AwakeThatDeactivatesItsNodeGetsNoOnEnable) {
    Node* m = Node::Create("m");
    // Inactive before the component is added, which leaves time to set the action before Awake
    // runs.
    m->SetActive(false);
    Actor* b = m->AddComponent<Actor>();
    b->when = "Awake";
    b->action = [](Actor* self) { self->GetNode().SetActive(false); };
    // Awake switches the node off again in the middle of this activation, so the OnEnable that
    // would follow is dropped.
    m->SetActive(true);
    EXPECT_FALSE(m->activeSelf());
    EXPECT_EQ(b->enables, 0);
    // The action was spent in the first Awake, so this activation goes through and OnEnable
    // arrives.
    m->SetActive(true);
    EXPECT_EQ(b->enables, 1);
}

TEST_F(LifecycleTest, RefsOfADestroyedObjectDoNotMatchANewObjectAtTheSameAddress) {
    Node* n = Node::Create("n");
    Recorder* old = n->AddComponent<Recorder>();
    Ref<Recorder> oldRef(old);
    Ref<Recorder> oldCopy(old);
    DestroyImmediate(old);
    FrameLoop::Step(0.1);  // its memory goes back to the allocator
    EXPECT_TRUE(oldRef == oldCopy);  // still the same (destroyed) object
    // Components that landed elsewhere stay alive, so the allocator has to hand out a different
    // block on the next try.
    std::vector<Recorder*> made;
    Recorder* reused = nullptr;
    for (int i = 0; i < 64 && !reused; ++i) {
        made.push_back(n->AddComponent<Recorder>());
        if (made.back() == old) reused = made.back();
    }
    if (!reused) GTEST_SKIP() << "the allocator did not hand the address out again";
    // Both refs hold the same address. Only an identity kept beside the pointer can tell the old
    // object from the new one.
    EXPECT_FALSE(oldRef == Ref<Recorder>(reused));
    EXPECT_FALSE(oldRef);
}

TEST_F(LifecycleTest, LoadSceneFromInsideUpdateLeavesTheCallerReadable) {
    Node* n = Node::Create("caller");
    Actor* a = n->AddComponent<Actor>();
    a->when = "Update";
    a->action = [](Actor* self) {
        // Unloads the scene that owns the running component. The next line reads through self on
        // purpose, to show that the object outlasts its own destruction until the hook returns.
        SceneManager::LoadScene("Next", [](Scene&) { Node::Create("fresh"); });
        g_calls.push_back(self->GetNode().scene()->name());
    };
    Ref<Actor> ref(a);
    FrameLoop::Step(0.1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(SceneManager::Active().name(), "Next");
    EXPECT_NE(SceneManager::Find("fresh"), nullptr);
    // "Main" is the name of the scene the node was created in: even after the switch the node
    // still points at its old scene.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "Main"), 1);
}

TEST_F(LifecycleTest, LoadSceneWhileAnotherIsUnloadingIsRefused) {
    Node* n = Node::Create("n");
    Actor* a = n->AddComponent<Actor>();
    a->when = "OnDestroy";
    // Runs while the outer load is taking down n. The refusal must come before this callback is
    // called, or "inner" would be created with its recorder.
    a->action = [](Actor*) { SceneManager::LoadScene("Inner", [](Scene&) { Node::Create("inner")->AddComponent<Recorder>()->tag = "i"; }); };
    testing_support::LogCapture log;
    SceneManager::LoadScene("Outer", [](Scene&) { Node::Create("outer"); });
    // The outer load carries on to its end despite the refused one inside it.
    EXPECT_EQ(SceneManager::Active().name(), "Outer");
    EXPECT_NE(SceneManager::Find("outer"), nullptr);
    EXPECT_TRUE(log.Contains("LoadScene"));
    // Nothing of the refused load was created, so nothing lost its hooks.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "i.Awake"), 0);
}

TEST_F(LifecycleTest, NodesAreNotMovedIntoOrOutOfDestroyedParents) {
    Node* gone = Node::Create("gone");
    // A separate root, so destroying the other node leaves it alone and the raw pointer captured
    // below stays valid.
    Node* child = Node::Create("child");
    Ref<Node> goneRef(gone);
    Actor* a = gone->AddComponent<Actor>();
    a->when = "OnDestroy";
    a->action = [child](Actor* self) {
        // A node being taken down cannot adopt nor give away nodes.
        EXPECT_FALSE(child->SetParent(self->node()));
    };
    testing_support::LogCapture log;
    DestroyImmediate(gone);
    EXPECT_FALSE(goneRef);
    // The refused move left the child a root that can still be found in the scene.
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_NE(SceneManager::Find("child"), nullptr);
}

TEST_F(LifecycleTest, DontDestroyOnLoadOfAChildKeepsItAsARoot) {
    Node* root = Node::Create("root");
    Node* child = Node::Create("child", root);
    Node::Create("grandchild", child)->AddComponent<Recorder>()->tag = "g";
    // Cuts the child loose from its parent, which stays behind and goes with the old scene. The
    // child's own subtree moves along with it.
    DontDestroyOnLoad(child);
    SceneManager::LoadScene("Next");
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(child->scene(), &SceneManager::Kept());
    EXPECT_NE(SceneManager::Find("child/grandchild"), nullptr);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "g.OnDestroy"), 0);
}

// Starts a routine in Awake that writes to the component after every frame.
class Ticker : public Component {
public:
    std::string tag = "t";
    int ticks = 0;

protected:
    void Awake() override {
        g_calls.push_back(tag + ".Awake");
        // The endless routine writes to ticks after each wait. If the component were freed without
        // stopping it, the following frames would write to dead memory.
        StartCoroutine(Tick());
    }
    void OnDestroy() override { g_calls.push_back(tag + ".OnDestroy"); }

private:
    Task<void> Tick() {
        for (;;) {
            co_await NextFrame{};
            ++ticks;
        }
    }
};

TEST_F(LifecycleTest, AComponentAddedToANodeBeingTornDownGoesWithIt) {
    // From a child's OnDestroy (the parent's own components are done by then), from a
    // component's OnDestroy on its own node, and onto a node already destroyed.
    struct Case {
        const char* from;
        bool addToParent;
        bool deferred;
    };
    for (Case c : {Case{"a child's OnDestroy, immediate", true, false}, Case{"a child's OnDestroy, deferred", true, true},
                   Case{"a component's OnDestroy on its own node", false, false}}) {
        SCOPED_TRACE(c.from);
        FrameLoop::ResetWorld();
        g_calls.clear();
        Node* parent = Node::Create("parent");
        Node* child = Node::Create("child", parent);
        // With addToParent the actor sits on the child, and its OnDestroy adds to the parent.
        // Otherwise the actor adds to the very node it sits on.
        Actor* a = (c.addToParent ? child : parent)->AddComponent<Actor>();
        a->when = "OnDestroy";
        // Filled from inside the hook, so the test can follow a component that is created during
        // the teardown.
        Ref<Ticker> late;
        a->action = [&late, parent](Actor*) { late = parent->AddComponent<Ticker>(); };
        testing_support::LogCapture log;
        if (c.deferred) {
            Destroy(parent);
        } else {
            DestroyImmediate(parent);
        }
        // Carries out the deferred destroy, and gives a routine left running frames in which to
        // show itself.
        for (int i = 0; i < 3; ++i) FrameLoop::Step(0.02);
        EXPECT_FALSE(late);
        // Compares the two counts instead of fixing a number: a late component may skip its hooks,
        // but one that awoke must also be destroyed.
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "t.Awake"),
                  std::count(g_calls.begin(), g_calls.end(), "t.OnDestroy"));
        EXPECT_EQ(LiveRoutineCount(), 0u);
        EXPECT_TRUE(log.Contains("is being destroyed; the new"));
    }
}

}  // namespace

namespace {

TEST_F(LifecycleTest, ATreeClonedUnderItsOwnDescendantIsCopiedOnce) {
    Node* root = Node::Create("root");
    Node* mid = Node::Create("mid", root);
    Node* leaf = Node::Create("leaf", mid);
    leaf->SetLocalPosition({1, 2, 3});
    // The copy's destination lies inside the tree being copied. Walking live children would run
    // into the copy itself and go on without end.
    Node* copy = root->CloneTree(leaf);
    ASSERT_EQ(copy->parent(), leaf);
    EXPECT_EQ(copy->Path(), "root/mid/leaf/root");
    ASSERT_NE(copy->Find("mid/leaf"), nullptr);
    EXPECT_EQ(copy->Find("mid/leaf")->childCount(), 0u) << "the copy holds the tree as it was before copying";
    EXPECT_EQ(copy->Find("mid/leaf")->localPosition(), (Vector3{1, 2, 3}));
    // The one child is the copy; the original leaf had none.
    EXPECT_EQ(leaf->childCount(), 1u);
}

}  // namespace
