/*
 * Tests the helpers that place, clone, copy, move, switch and clear nodes in the engine's tree,
 * and those that build stretched UI nodes. SetUp builds a small world of A, B and N, and some
 * tests call it again in mid-test when an earlier case has changed that world. The tests act on
 * the tree, then read back parents, sibling order, active flags and local or world values.
 * Deferred destroys show only after FrameLoop::Step, so the place of a step among the checks
 * matters. The captured log is checked too, and for a silent refusal it must stay empty.
 */
#include "framework/util/ExtendMethodsCore_Nodes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/ExtendMethodsCore_Hierarchy.h"
#include "tests/support/LogCapture.h"

namespace {

namespace X = framework::ExtendMethodsCore;
using engine::Node;
using engine::Vector3;

::testing::AssertionResult Near(const Vector3& a, const Vector3& b) {
    // The tolerance is for values that pass through a world-to-local conversion and back. Values
    // that a rule should carry over unchanged are compared exactly with EXPECT_EQ instead.
    if (engine::Approximately(a.x, b.x, 1e-3f) && engine::Approximately(a.y, b.y, 1e-3f) &&
        engine::Approximately(a.z, b.z, 1e-3f))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// Two parents placed apart and scaled, and a node under the first with its own local values, so
// that "local kept" and "world kept" give different answers.
class NodesTest : public ::testing::Test {
protected:
    // Tests also call this directly to start again. The reset comes first, so nodes of an earlier
    // round cannot add to child or root counts.
    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        // A static flag outlives a single test, so it is set here and the log checks do not depend
        // on what ran before.
        framework::DebugLogger::IsLogger = true;
        a = Node::Create("A");
        a->SetLocalPosition({10, 0, 0});
        b = Node::Create("B");
        b->SetLocalPosition({0, 20, 0});
        b->SetLocalScale({2, 2, 2});
        // N's world position is (10,0,0) + (1,2,3) = (11,2,3). With the same local values under B
        // it would be (0,20,0) + 2 * (1,2,3) = (2,24,6).
        n = Node::Create("N", a);
        n->SetLocalPosition({1, 2, 3});
        n->SetLocalEulerAngles({0, 0, 30});
        n->SetLocalScale({3, 3, 3});
    }
    void TearDown() override { engine::FrameLoop::ResetWorld(); }

    // The names come in child order, so comparing the list checks sibling order as well as
    // membership.
    std::vector<std::string> ChildNames(Node* p) {
        std::vector<std::string> out;
        for (auto& c : p->children()) out.push_back(c->name());
        return out;
    }

    // These are overwritten by each SetUp. A pointer copied out of them before a second SetUp must
    // not be used after it.
    Node* a = nullptr;
    Node* b = nullptr;
    Node* n = nullptr;
    // SetUp does not empty the log. A test that counts lines after earlier messages has to call
    // Clear itself.
    testing_support::LogCapture log;
};

TEST_F(NodesTest, PlacementRulesKeepLocalOrWorldValuesAsEachSays) {
    const Vector3 world = n->position();
    struct Case {
        const char* rule;
        std::function<Node*()> place;
        bool keepsWorld;
        bool identity;
    };
    // The lambdas capture by reference and read n and b through the fixture when called, so they
    // see the nodes of the SetUp that runs just before each case.
    const std::vector<Case> cases = {
        {"AddTo", [&] { return X::AddTo(n, b); }, false, false},
        {"AddToStay", [&] { return X::AddToStay(n, b); }, true, false},
        {"AddToLocal", [&] { return X::AddToLocal(n, b); }, false, true},
        {"AddToIndex local", [&] { return X::AddToIndex(n, b, 0); }, false, false},
        {"AddToIndex world", [&] { return X::AddToIndex(n, b, 0, false, {}, true); }, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        const Vector3 worldBefore = n->position();
        Node* placed = c.place();
        ASSERT_EQ(placed, n) << c.rule;
        EXPECT_EQ(n->parent(), b) << c.rule;
        if (c.identity) {
            EXPECT_EQ(n->localPosition(), (Vector3{0, 0, 0})) << c.rule;
            EXPECT_EQ(n->localScale(), Vector3::One()) << c.rule;
        } else if (c.keepsWorld) {
            // To stay at (11,2,3) under B, N needs the local position (5.5,-9,1.5). That
            // conversion is why the comparison is approximate.
            EXPECT_TRUE(Near(n->position(), worldBefore)) << c.rule;
        } else {
            EXPECT_EQ(n->localPosition(), (Vector3{1, 2, 3})) << c.rule;
            EXPECT_EQ(n->localScale(), (Vector3{3, 3, 3})) << c.rule;
        }
    }
    (void)world;
}

TEST_F(NodesTest, SameParentAndAlreadyAChild) {
    // AddTo of a child of parent resets it; AddToStay changes nothing.
    X::AddToStay(n, a);
    EXPECT_EQ(n->localPosition(), (Vector3{1, 2, 3}));
    // The call differs from the AddToStay above only in its rule and the new name, yet position
    // and scale return to identity because N is already A's child.
    X::AddTo(n, a, false, "renamed");
    EXPECT_EQ(n->localPosition(), (Vector3{0, 0, 0}));
    EXPECT_EQ(n->localScale(), Vector3::One());
    EXPECT_EQ(n->name(), "renamed");

    // AddToStayLocal writes back the local values the source had.
    SetUp();
    X::AddToStayLocal(n, b);
    EXPECT_EQ(n->parent(), b);
    EXPECT_EQ(n->localPosition(), (Vector3{1, 2, 3}));
    EXPECT_EQ(n->localScale(), (Vector3{3, 3, 3}));

    // The same-parent case: a node placed under itself is not moved; with clone a copy goes under it.
    SetUp();
    // Placing a node under itself returns the node, not the null that a placement under a
    // descendant gives.
    EXPECT_EQ(X::AddTo(n, n), n);
    EXPECT_EQ(n->parent(), a);
    Node* copy = X::AddTo(n, n, true, "copy");
    ASSERT_NE(copy, n);
    EXPECT_EQ(copy->parent(), n);
    EXPECT_EQ(copy->name(), "copy");
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(NodesTest, ClonesLeaveTheSourceAndCyclesAreRefused) {
    // The child serves twice: it shows that a clone takes the subtree along, and later it is the
    // descendant under which N must not go.
    Node* child = Node::Create("inner", n);
    Node* copy = X::AddTo(n, b, true);
    ASSERT_NE(copy, n);
    EXPECT_EQ(n->parent(), a) << "the source stays";
    EXPECT_EQ(copy->parent(), b);
    EXPECT_EQ(copy->localPosition(), (Vector3{1, 2, 3}));
    EXPECT_EQ(ChildNames(copy), (std::vector<std::string>{"inner"}));

    Node* stay = X::AddToStay(n, b, true, "stay");
    // N did not move when it was cloned, so its present position is still the one the copy has to
    // match.
    EXPECT_TRUE(Near(stay->position(), n->position()));

    // Under its own descendant: refused, nothing moves, no message.
    log.Clear();
    // Each lambda has a type of its own. The unary plus turns it into a plain function pointer,
    // which gives the braced list the single element type the loop needs.
    for (auto place : {+[](Node* x, Node* p) { return X::AddTo(x, p); }, +[](Node* x, Node* p) { return X::AddToStay(x, p); },
                       +[](Node* x, Node* p) { return X::AddToLocal(x, p); },
                       +[](Node* x, Node* p) { return X::AddToStayLocal(x, p); },
                       +[](Node* x, Node* p) { return X::AddToIndex(x, p, 0); },
                       +[](Node* x, Node* p) { return X::AddToWorld(x, p, {}, {}, Vector3::One()); }}) {
        // Parent links are checked in both directions after every call, so a refusal that had
        // already detached N or its child would be noticed.
        EXPECT_EQ(place(n, child), nullptr);
        EXPECT_EQ(n->parent(), a);
        EXPECT_EQ(child->parent(), n);
    }
    EXPECT_TRUE(log.Texts().empty());
    // A copy may go below the original's descendant.
    Node* below = X::AddTo(n, child, true);
    EXPECT_EQ(below->parent(), child);
    EXPECT_EQ(X::AddTo(nullptr, a), nullptr);
}

TEST_F(NodesTest, ClonesPlacedWithoutAParentKeepWhatTheirRuleKeeps) {
    // Under B (moved, scaled by 2) the local and the world values differ in position and scale.
    n->SetParent(b, false);
    const Vector3 worldPosition = n->position(), worldScale = n->lossyScale(), worldEuler = n->eulerAngles();
    // If the two positions agreed, the cases below could not tell a kept local value from a kept
    // world one, so the test stops here.
    ASSERT_FALSE(Near(worldPosition, n->localPosition()));
    struct Case {
        const char* rule;
        std::function<Node*()> place;
        bool keepsWorld;
    };
    const std::vector<Case> cases = {
        {"AddTo", [&] { return X::AddTo(n, nullptr, true); }, false},
        {"AddToStay", [&] { return X::AddToStay(n, nullptr, true); }, true},
        {"AddToStayLocal", [&] { return X::AddToStayLocal(n, nullptr, true); }, false},
    };
    // No SetUp is needed between these cases, because cloning leaves the source under B, and each
    // round checks that it did.
    for (const Case& c : cases) {
        Node* copy = c.place();
        ASSERT_NE(copy, nullptr) << c.rule;
        ASSERT_NE(copy, n) << c.rule;
        EXPECT_EQ(copy->parent(), nullptr) << c.rule;
        EXPECT_EQ(n->parent(), b) << c.rule << ": the source stays";
        if (c.keepsWorld) {
            // A copy without a parent has equal local and world values, so keeping the world
            // placement means its own position becomes (2,24,6) and its scale 6.
            EXPECT_TRUE(Near(copy->position(), worldPosition)) << c.rule;
            EXPECT_TRUE(Near(copy->lossyScale(), worldScale)) << c.rule;
            EXPECT_TRUE(Near(copy->eulerAngles(), worldEuler)) << c.rule;
        } else {
            EXPECT_EQ(copy->localPosition(), (Vector3{1, 2, 3})) << c.rule;
            EXPECT_EQ(copy->localScale(), (Vector3{3, 3, 3})) << c.rule;
        }
    }
}

TEST_F(NodesTest, AddToWorldSetsTheWorldPlacementThenMoves) {
    Node* placed = X::AddToWorld(n, b, {5, 6, 7}, {0, 0, 90}, {1, 1, 1}, false, "w");
    EXPECT_EQ(placed, n);
    EXPECT_EQ(n->parent(), b);
    EXPECT_TRUE(Near(n->position(), {5, 6, 7}));
    EXPECT_TRUE(Near(n->eulerAngles(), {0, 0, 90}));
    // B is scaled by 2, so a world scale of 1 requires a local scale of 0.5. Merely copying the
    // argument into the local scale would give 2 here.
    EXPECT_TRUE(Near(n->lossyScale(), {1, 1, 1}));
    EXPECT_EQ(n->name(), "w");
}

TEST_F(NodesTest, AddToIndexPlacesSiblingsWithExtremeIndexes) {
    for (const char* name : {"c0", "c1", "c2"}) Node::Create(name, b);
    struct Case {
        int index;
        bool fromElsewhere;
        int expected;  // sibling index; -1 for last
    };
    // Indexes outside the range are clamped: INT_MIN and -5 give the first place, INT_MAX the
    // last. From elsewhere, index 3 is the place just after c0, c1 and c2, so it is the last one
    // too.
    const std::vector<Case> cases = {
        {-5, true, 0}, {INT_MIN, true, 0}, {1, true, 1}, {3, true, -1}, {INT_MAX, true, -1},
        {-5, false, 0}, {1, false, 1}, {INT_MAX, false, -1}, {2, false, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const char* name : {"c0", "c1", "c2"}) Node::Create(name, b);
        // This appends N after c0 to c2 at index 3, so the "already a child" cases really have to
        // move it, for example from 3 to 2.
        if (!c.fromElsewhere) n->SetParent(b, false);
        Node* placed = X::AddToIndex(n, b, c.index);
        ASSERT_EQ(placed, n);
        // The count is taken after the placement and includes N: four children, so the last index
        // is 3 in both kinds of case.
        int last = static_cast<int>(b->childCount()) - 1;
        EXPECT_EQ(n->GetSiblingIndex(), c.expected < 0 ? last : c.expected)
            << "index " << c.index << (c.fromElsewhere ? " from elsewhere" : " already a child");
    }
    EXPECT_EQ(X::AddToIndex(n, nullptr, 0), n) << "absent parent: the node comes back unmoved";
}

TEST_F(NodesTest, CopyAndMoveChildrenKeepTheirOrder) {
    // A already holds N from SetUp, so its children are N, x, y, z in that order.
    for (const char* name : {"x", "y", "z"}) Node::Create(name, a);
    Node* dst = Node::Create("dst");
    Node::Create("first", dst);

    X::CopyChildren(a, dst);
    EXPECT_EQ(ChildNames(dst), (std::vector<std::string>{"first", "N", "x", "y", "z"}));
    EXPECT_EQ(a->childCount(), 4u);

    Node* dst2 = Node::Create("dst2");
    // With true the sources are destroyed after copying. That happens in the next step, so A's
    // count is read only after it.
    X::CopyChildren(a, dst2, 0, true);
    engine::FrameLoop::Step(0.01);  // the deferred destroys
    EXPECT_EQ(ChildNames(dst2), (std::vector<std::string>{"N", "x", "y", "z"}));
    EXPECT_EQ(a->childCount(), 0u);

    // All four children arrive behind the five already in dst, in their old order, which makes the
    // nine counted below.
    X::MoveChildren(dst2, dst, 2);
    EXPECT_EQ(dst2->childCount(), 0u);
    EXPECT_EQ(ChildNames(dst), (std::vector<std::string>{"first", "N", "x", "y", "z", "N", "x", "y", "z"}));

    // Moving into one's own subtree would loop for ever: refused whole.
    Node* inner = dst->GetChild(0);
    X::MoveChildren(dst, inner);
    EXPECT_EQ(dst->childCount(), 9u);
    X::MoveChildren(dst, dst);
    X::CopyChildren(nullptr, dst);
    EXPECT_EQ(dst->childCount(), 9u);
}

TEST_F(NodesTest, BulkActiveSwitchesAndExclusions) {
    Node* p = Node::Create("P");
    // The names cover the underscore prefix, a capital for the case rules, and an empty name that
    // has no first character to compare.
    for (const char* name : {"_a", "b", "_c", "Keep", ""}) Node::Create(name, p);
    // One digit per child in creation order: _a, b, _c, Keep and the nameless one. So "10100"
    // means that only _a and _c are on.
    auto states = [&] {
        std::string s;
        for (auto& c : p->children()) s += c->activeSelf() ? '1' : '0';
        return s;
    };
    X::SetChildrenActive(p, false);
    EXPECT_EQ(states(), "00000");
    X::SetChildrenActive(p, true, u'_');
    EXPECT_EQ(states(), "10100");
    // Starting from 10100, the added false turns to the children without the prefix: b, Keep and
    // the nameless one go on, while _a and _c keep their state.
    X::SetChildrenActive(p, true, u'_', false);
    EXPECT_EQ(states(), "11111");
    X::SetChildrenActive(p, false, std::optional<std::string_view>("keep"));
    EXPECT_EQ(states(), "00010") << "the exclusion gets the opposite";
    X::SetChildrenActive(p, true, std::optional<std::string_view>("keep"), false, false);
    EXPECT_EQ(states(), "11111") << "case-sensitive: Keep is not keep";
    const std::vector<std::string> excludes{"b", "KEEP"};
    // KEEP matches Keep here without regard to case. Otherwise Keep would have gone off with the
    // rest and the result would be 01000.
    X::SetChildrenActive(p, false, excludes, false);
    EXPECT_EQ(states(), "01010");
    X::SetChildrenActive(p, false, std::span<const std::string>{});
    EXPECT_EQ(states(), "00000");
    X::SetChildrenActive(nullptr, true);
}

TEST_F(NodesTest, ActiveStateMaskRoundTripsAndWrapsAt64) {
    Node* p = Node::Create("P");
    // Seventy children are more than the 64 bits of the mask, so children 64 to 69 share bits with
    // 0 to 5.
    for (int i = 0; i < 70; ++i) Node::Create("c" + std::to_string(i), p)->SetActive(i % 3 == 0);
    // Bit 0 belongs to child 0 and child 64: child 64 is inactive (64 % 3 != 0), child 0 active.
    std::uint64_t mask = X::GetChildrenActiveStateMask(p);
    EXPECT_EQ(mask & 1, 1u);
    p->GetChild(0)->SetActive(false);
    EXPECT_EQ(X::GetChildrenActiveStateMask(p) & 1, 0u);
    // A shared bit is set when either of its children is active, so above 64 children a mask
    // cannot say which one it was.
    p->GetChild(64)->SetActive(true);
    EXPECT_EQ(X::GetChildrenActiveStateMask(p) & 1, 1u) << "child 64 shares bit 0";

    Node* q = Node::Create("Q");
    // Children 0, 2 and 4 are active. Leaving out "skip" at index 4 gives bits 0 and 2, which is
    // 0b000101.
    for (int i = 0; i < 6; ++i) Node::Create(i == 4 ? "skip" : "c" + std::to_string(i), q)->SetActive(i % 2 == 0);
    const std::vector<std::string> excludes{"SKIP"};
    std::uint64_t saved = X::GetChildrenActiveStateMask(q, true, excludes);
    EXPECT_EQ(saved, 0b000101u) << "the excluded child 4 has no bit";
    X::SetChildrenActive(q, false);
    // The excluded child is switched on by hand, the opposite of its missing bit. If the restore
    // touched it, it would go off and the last check would fail.
    q->GetChild(4)->SetActive(true);
    X::RestoreChildrenActiveState(q, saved, true, excludes);
    std::string s;
    for (auto& c : q->children()) s += c->activeSelf() ? '1' : '0';
    EXPECT_EQ(s, "101010") << "restored, and the excluded child left as it was";
    EXPECT_EQ(X::GetChildrenActiveStateMask(nullptr), 0u);
}

TEST_F(NodesTest, ClearChildrenByActivityAndExclusion) {
    Node* p = Node::Create("P");
    Node::Create("on", p);
    Node::Create("off", p)->SetActive(false);
    Node::Create("keep", p);
    // Without a second argument only active children are destroyed, so "keep" goes too, as nothing
    // is excluded yet, and "off" survives.
    X::ClearChildren(p);
    engine::FrameLoop::Step(0.01);
    EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"off"}));
    X::ClearChildren(p, true);
    engine::FrameLoop::Step(0.01);
    EXPECT_EQ(p->childCount(), 0u);

    for (const char* name : {"a", "keep", "Keep"}) Node::Create(name, p);
    const std::vector<std::string> excludes{"keep"};
    // No step follows, because this variant destroys at once. Names are compared exactly, so
    // "Keep" is not covered by "keep" and goes.
    X::ClearChildrenImmediate(p, excludes);
    EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"keep"})) << "at once, ordinal names";
    Node::Create("b", p);
    X::ClearChildren(p, std::span<const std::string>(excludes));
    EXPECT_EQ(p->childCount(), 2u) << "deferred: still there this frame";
    engine::FrameLoop::Step(0.01);
    EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"keep"}));
}

TEST_F(NodesTest, UiNodesAndStretching) {
    Node* ui = Node::Create("ui");
    auto* rootRect = ui->AddComponent<engine::RectPlacement>();
    rootRect->SetSizeDelta({400, 200});

    engine::RectPlacement* fill = X::AddUINodeStrech(ui, "fill");
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->GetNode().parent(), ui);
    EXPECT_EQ(fill->GetNode().name(), "fill");
    // With its pivot in the middle, a 400 x 200 root spans -200 to 200 and -100 to 100, and the
    // stretched child covers just that.
    EXPECT_EQ(fill->rect(), (engine::Rect{-200, -100, 400, 200}));
    engine::RectPlacement* centre = X::AddUINode(ui);
    EXPECT_EQ(centre->GetNode().name(), "uiNode");
    EXPECT_EQ(centre->rect().size(), (engine::Vector2{0, 0}));
    // The anchors span the root's left edge, x = -200 and y from -100 to 100. The offsets (10,5)
    // and (60,-5) put the corners at (-190,-95) and (-140,95), hence a size of 50 x 190.
    engine::RectPlacement* custom = X::AddUINode(ui, "c", {0, 0}, {0, 1}, {0, 0}, {10, 5}, {60, -5});
    EXPECT_EQ(custom->rectInParent(), (engine::Rect{-190, -95, 50, 190}));
    EXPECT_TRUE(log.Texts().empty());

    // A refused call must not leave a half-made node at the root of the scene, so the root count
    // is compared before and after.
    std::size_t nodesBefore = engine::SceneManager::Active().GetRootNodes().size();
    EXPECT_EQ(X::AddUINode(a, "no"), nullptr);
    EXPECT_EQ(X::AddUINode(nullptr, "no"), nullptr);
    EXPECT_EQ(engine::SceneManager::Active().GetRootNodes().size(), nodesBefore) << "no stray node";
    auto lines = log.Texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" Placement.AddUINode: root is not an UI element"));
    EXPECT_TRUE(lines[1].ends_with(" Placement.AddUINode: root is null"));

    log.Clear();
    // A scale other than 1 is set first, so the check below proves that Strech resets it as well
    // as the anchors and the position.
    custom->GetNode().SetLocalScale({2, 2, 2});
    X::Strech(&custom->GetNode());
    EXPECT_EQ(custom->rectInParent(), (engine::Rect{-200, -100, 400, 200})) << "covers the parent";
    EXPECT_EQ(custom->anchoredPosition3D(), (Vector3{0, 0, 0}));
    EXPECT_EQ(custom->GetNode().localScale(), Vector3::One());
    X::Strech(a);
    X::Strech(nullptr);
    // Only the node without a rectangle is reported. Strech ignores null silently, unlike
    // AddUINode, which logs both cases.
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_TRUE(log.Texts()[0].ends_with(" Placement.Strech: node is not an UI element."));
}

}  // namespace
