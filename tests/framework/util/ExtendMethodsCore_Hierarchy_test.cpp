/*
 * Checks the node and component helpers on small trees built afresh in each test: searches by
 * name, by path and by predicate, path building, component lookup and creation, button wiring and
 * a few state and asset helpers. The fixture resets the world around each test and captures the
 * log, because much of the contract is which error lines a call writes and which calls stay
 * silent. Expected results are mostly node or component pointers, so two nodes with the same name
 * are still told apart.
 */
#include "framework/util/ExtendMethodsCore_Hierarchy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/LogCapture.h"

namespace {

namespace X = framework::ExtendMethodsCore;
using engine::Node;

// A tree built by name: "Root" with the given children, each child spelled "a/b/c" as a path of
// new nodes (shared prefixes reuse nodes).
class HierarchyTest : public ::testing::Test {
protected:
    // Both ends of a test reset the world, so nodes left by one test cannot be met by the next.
    // The flag is set again each time because the message tests need error lines to reach the
    // capture.
    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        framework::DebugLogger::IsLogger = true;
    }
    void TearDown() override { engine::FrameLoop::ResetWorld(); }

    // A null parent makes a top-level node. The active argument sets only the node's own flag, so
    // an active node can sit below an inactive parent.
    Node* Add(Node* parent, const std::string& name, bool active = true) {
        Node* n = Node::Create(name, parent);
        n->SetActive(active);
        return n;
    }
    // Returns full paths, which show the branch a same-named node was found on.
    std::vector<std::string> Names(const std::vector<Node*>& nodes) {
        std::vector<std::string> out;
        for (Node* n : nodes) out.push_back(n->Path());
        return out;
    }
    // GoogleTest builds a new fixture for each test, so one test's captured lines do not show up
    // in another.
    testing_support::LogCapture log;
};

TEST_F(HierarchyTest, NameSearchesFollowTheirOrderCaseAndActiveRules) {
    Node* root = Add(nullptr, "Root");
    Node* a = Add(root, "A");
    Node* grandX = Add(a, "X");                // earlier in pre-order
    Node* directX = Add(root, "x");            // a direct child, lower case
    Node* off = Add(root, "Off", false);
    Node* deep = Add(off, "Deep");             // active below an inactive parent
    Node* hiddenDeep = Add(deep, "hidden", false);

    // Pre-order goes A, A/X, x, and case is ignored by default, so "X" meets the grandchild before
    // the direct child "x". FindOrderDepth looks at the direct children before it goes deeper and
    // so returns the other node.
    EXPECT_EQ(X::Find_(root, "X"), grandX) << "pre-order: the grandchild comes first";
    EXPECT_EQ(X::FindOrderDepth(root, "X"), directX) << "a direct child wins";
    // The third argument includes inactive nodes and the fourth ignores case; with the fourth
    // false, "X" and "x" each have just one match.
    EXPECT_EQ(X::Find_(root, "X", true, false), grandX);
    EXPECT_EQ(X::Find_(root, "x", true, false), directX) << "case-sensitive at every depth";
    EXPECT_EQ(X::Find_(root, "deep"), deep) << "found below an inactive node";
    // "hidden" is inactive by its own flag, so it is rejected here, and the next line finds it
    // once inactive nodes are included.
    EXPECT_EQ(X::Find_(root, "hidden", false), nullptr) << "the candidate itself is tested";
    EXPECT_EQ(X::Find_(root, "hidden", true), hiddenDeep);
    EXPECT_EQ(X::Find_(root, ""), nullptr);
    Node* umlaut = Add(a, "Ärger");
    EXPECT_EQ(X::Find_(root, "äRGER"), umlaut) << "case folding beyond ASCII";
    EXPECT_EQ(X::Find_(root, "ärger", true, false), nullptr);
    // The whole name has to match; a prefix is not enough.
    EXPECT_EQ(X::Find_(root, "Ärge"), nullptr);
    EXPECT_EQ(X::Find_(nullptr, "A"), nullptr);
    // A is the parent of grandX, and the search only goes downwards.
    EXPECT_EQ(X::FindOrderDepth(grandX, "A"), nullptr) << "no children";

    // "Off" is inactive but is found by default; passing false on the next line filters it out.
    EXPECT_EQ(X::FindSelfChild(root, "off"), off);
    EXPECT_EQ(X::FindSelfChild(root, "off", false), nullptr);
    EXPECT_EQ(X::FindSelfChild(root, "deep"), nullptr) << "direct children only";
    EXPECT_TRUE(log.Texts().empty()) << "lookups never log";
}

TEST_F(HierarchyTest, FindIgnoreCaseWalksOneChildPerName) {
    Node* root = Add(nullptr, "Root");
    Node* panel = Add(root, "Panel", false);  // no active test here
    Node* button = Add(panel, "Button");
    // The empty middle entry is skipped without ending the walk, so this path leads to the same
    // node as "panel", "button".
    const std::vector<std::string> path{"panel", "", "BUTTON"};
    const std::vector<std::string> none;
    const std::vector<std::string> broken{"panel", "nothing", "button"};

    // A single empty name takes no step and gives the start node itself, unlike an empty vector,
    // which gives null further down.
    EXPECT_EQ(X::FindIgnoreCase(root, ""), root);
    EXPECT_EQ(X::FindIgnoreCase(root, "PANEL"), panel);
    // One name reaches one level down, and the button is a grandchild.
    EXPECT_EQ(X::FindIgnoreCase(root, "button"), nullptr);
    EXPECT_EQ(X::FindIgnoreCase(root, "", "panel"), panel);
    EXPECT_EQ(X::FindIgnoreCase(root, "panel", "button"), button);
    EXPECT_EQ(X::FindIgnoreCase(root, "panel", "button", "", ""), button);
    EXPECT_EQ(X::FindIgnoreCase(root, "nothing", "button"), nullptr) << "a missing step ends the walk";
    EXPECT_EQ(X::FindIgnoreCase(root, path), button);
    EXPECT_EQ(X::FindIgnoreCase(root, none), nullptr) << "the empty array";
    // "nothing" fails under the panel, and the walk does not go on to try "button" from the last
    // node it reached.
    EXPECT_EQ(X::FindIgnoreCase(root, broken), nullptr);
    EXPECT_EQ(X::FindIgnoreCase(nullptr, ""), nullptr);
}

TEST_F(HierarchyTest, FindChildrenByNameStopsAtTheNearestMatchOnEachBranch) {
    Node* root = Add(nullptr, "Root");
    Node* x = Add(root, "X");
    Add(x, "X");  // not collected: inside a match
    Node* b = Add(root, "B", false);
    Node* bx = Add(b, "X");
    Add(root, "X", false);  // collected only with includeInactive
    Add(root, "x");         // ordinal: not a match

    auto all = X::FindChildren(root, "X");
    ASSERT_TRUE(all);
    // Results come in pre-order. The last "Root/X" is the inactive sibling; the X nested inside
    // the first match is absent because the search does not enter a match.
    EXPECT_EQ(Names(*all), (std::vector<std::string>{"Root/X", "Root/B/X", "Root/X"}));
    auto active = X::FindChildren(root, "X", false);
    ASSERT_TRUE(active);
    // The active test applies to a candidate's own flag only: B is inactive, yet the active X
    // below it is collected, while the inactive X directly under the root is dropped.
    EXPECT_EQ(*active, (std::vector<Node*>{x, bx})) << "an inactive node is still searched";
    // An empty name or a null start gives no list at all, which differs from a list without
    // entries.
    EXPECT_FALSE(X::FindChildren(root, ""));
    EXPECT_FALSE(X::FindChildren(nullptr, "X"));
}

// Unlike the name search, a predicate search that leaves out inactive nodes does not look below
// them either.
TEST_F(HierarchyTest, PredicateSearchesSkipInactiveSubtrees) {
    Node* root = Add(nullptr, "Root");
    Node* off = Add(root, "match-off", false);
    Add(off, "match-inner");
    Node* on = Add(root, "match-on");
    Node* onInner = Add(on, "match-on-inner");
    auto starts = [](Node* n) { return n->name().rfind("match", 0) == 0; };

    // Inactive nodes are included by default, so the first match in pre-order is the inactive one.
    EXPECT_EQ(X::Find(root, starts), off);
    // "match-inner" is active itself but lies below the inactive node, so the whole branch is
    // passed over and the next sibling wins.
    EXPECT_EQ(X::Find(root, starts, false), on);
    auto nested = X::FindChildren(root, starts, false);
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested, (std::vector<Node*>{on, onInner})) << "nested matches are all collected";
    // The four are both "match" children of the root and the one node inside each of them.
    EXPECT_EQ(X::FindChildren(root, starts)->size(), 4u);

    Node* lonely = Add(nullptr, "Lonely");
    Add(lonely, "match", false);
    EXPECT_EQ(X::Find(lonely, starts, false), nullptr) << "the only match is inactive";
    // An empty predicate finds nothing: Find gives null and FindChildren gives no list.
    EXPECT_EQ(X::Find(root, X::NodeMatch{}), nullptr);
    EXPECT_FALSE(X::FindChildren(root, X::NodeMatch{}));
    // Direct children in sibling order, the inactive one included and grandchildren left out.
    EXPECT_EQ(X::GetSelfChildren(root), (std::vector<Node*>{off, on}));
    EXPECT_TRUE(X::GetSelfChildren(nullptr).empty());
}

// A predicate is game code: it may clean up the nodes it is shown while the search runs.
TEST_F(HierarchyTest, PredicateSearchesSurviveAPredicateThatDestroysNodes) {
    Node* root = Add(nullptr, "Root");
    Add(root, "stale-1");
    Node* keep1 = Add(root, "keep-1");
    Node* inner = Add(keep1, "keep-inner");
    Add(inner, "stale-inner");
    Add(root, "stale-2");
    Node* keep2 = Add(root, "keep-2");
    // Destroys the nodes named "stale" and rejects them, accepting those named "keep". It returns
    // straight after destroying, so the name of a destroyed node is never read.
    auto sweep = [](Node* n) {
        if (n->name().rfind("stale", 0) == 0) {
            engine::DestroyImmediate(n);
            return false;
        }
        return n->name().rfind("keep", 0) == 0;
    };

    auto all = X::FindChildren(root, sweep);
    ASSERT_TRUE(all);
    // Destroying "stale-1" shifts "keep-1" to index 0 in the middle of the walk. A search that
    // simply stepped an index over the live child list would then skip it.
    EXPECT_EQ(*all, (std::vector<Node*>{keep1, inner, keep2}));
    EXPECT_EQ(root->childCount(), 2u);
    EXPECT_EQ(inner->childCount(), 0u);

    // Moved to the front so that the child list shrinks before either "keep" node has been
    // visited.
    Add(root, "stale-3")->SetSiblingIndex(0);
    // sweep runs first and returns false for a node it destroys, so the comparison is reached only
    // for nodes that still exist.
    auto lastKeep = [&](Node* n) { return sweep(n) && n == keep2; };
    EXPECT_EQ(X::Find(root, lastKeep), keep2);
    EXPECT_EQ(root->childCount(), 2u);

    // A predicate that destroys the node it accepts: a destroyed node is never the answer.
    auto takeAndDrop = [](Node* n) {
        engine::DestroyImmediate(n);
        return true;
    };
    // The predicate accepts every node it is shown but destroys it first, so no candidate counts
    // and the search goes on until the root has no children left.
    EXPECT_EQ(X::Find(root, takeAndDrop), nullptr);
    EXPECT_EQ(root->childCount(), 0u);
    Add(root, "a");
    Add(root, "b");
    auto none = X::FindChildren(root, takeAndDrop);
    // The search itself was valid, so there is a list, and it is empty because both accepted nodes
    // were destroyed.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(HierarchyTest, PathsRunFromTheTopOrStopBelowANamedRoot) {
    Node* root = Add(nullptr, "Root");
    Node* panel = Add(root, "Panel");
    auto* button = Add(panel, "Button")->AddComponent<engine::Button>();
    auto* top = root->AddComponent<engine::Image>();

    EXPECT_EQ(X::GetPath(top), "Root");
    EXPECT_EQ(X::GetPath(button), "Root/Panel/Button");
    // The named ancestor is matched without regard to case and is itself left out of the path.
    EXPECT_EQ(X::GetPath(button, "rOOT"), "Panel/Button");
    EXPECT_EQ(X::GetPath(button, "panel"), "Button");
    // When no ancestor has the given name, the path runs from the top as if no name had been
    // passed.
    EXPECT_EQ(X::GetPath(button, "Elsewhere"), "Root/Panel/Button");
    EXPECT_EQ(X::GetPath(nullptr), "");
}

// Every form of the component operations with the messages each must write, and no others.
TEST_F(HierarchyTest, ComponentLookupsWriteTheirMessagesExactly) {
    Node* root = Add(nullptr, "Root");
    Node* label = Add(root, "label");
    auto* text = label->AddComponent<engine::Text>();
    auto* image = root->AddComponent<engine::Image>();
    const engine::ComponentType* textType = engine::ComponentRegistry::Of<engine::Text>();
    // The common base type is a real registered type, yet the untyped calls below must refuse it
    // just as they refuse null.
    const engine::ComponentType* base = &engine::ComponentRegistry::Base();
    ASSERT_TRUE(textType);

    // The call is held as a function so that it runs only after the log has been cleared. lines
    // holds the expected message endings, and an empty list means the call must write nothing.
    struct Case {
        const char* what;
        std::function<engine::Component*()> call;
        engine::Component* result;
        std::vector<std::string> lines;
    };
    // A missing component on the start node itself is silent, while the same lack at the end of a
    // path is logged. Messages repeat the path as it was passed, so "a//b" keeps its double slash,
    // though "label/" still resolves. An absent receiver is tested before the type: the last case
    // passes the base type as well and still logs nothing.
    const std::vector<Case> cases = {
        {"typed, own node", [&] { return X::GetComponent<engine::Image>(root, ""); }, image, {}},
        {"typed, own node lacks it", [&] { return X::GetComponent<engine::Button>(root, ""); }, nullptr, {}},
        {"typed, by path", [&] { return X::GetComponent<engine::Text>(image, "label"); }, text, {}},
        {"typed, no node", [&] { return X::GetComponent<engine::Text>(root, "nope"); }, nullptr,
         {"Failed to get component <!#ffffff>[Text]</>, <color=#ffff00>node is null!</color> path = <color=#ffff00>nope</color>"}},
        {"typed, no component", [&] { return X::GetComponent<engine::Button>(root, "label"); }, nullptr,
         {"Failed to get component <!#ffffff>[Button]</>, <color=#ffffff>component not exist!</color> path = <color=#ffffff>label</color>"}},
        {"untyped, by path", [&] { return X::GetComponent(root, textType, "label/"); }, text, {}},
        {"untyped, base type", [&] { return X::GetComponent(root, base, "label"); }, nullptr,
         {"Failed to get component <!#ffff00>[Component]</>, <color=#ffff00>type is invalid!</color> path = <color=#ffff00>label</color>"}},
        {"untyped, null type", [&] { return X::GetComponent(root, nullptr, ""); }, nullptr,
         {"Failed to get component <!#ffff00>[null]</>, <color=#ffff00>type is invalid!</color> path = <color=#ffff00></color>"}},
        {"untyped, no node", [&] { return X::GetComponent(text, textType, "a//b"); }, nullptr,
         {"Failed to get component <!#ffffff>[Text]</>, <color=#ffff00>node is null!</color> path = <color=#ffff00>a//b</color>"}},
        {"add, untyped invalid", [&] { return X::GetComponentDefault(root, base); }, nullptr,
         {"Failed to add component <!#ffff00>[Component]</>, <color=#ffffff>type is invalid!</color> path = <color=#ffff00></color>"}},
        {"add, untyped no node", [&] { return X::GetComponentDefault(root, textType, "x/y"); }, nullptr,
         {"Failed to add component <!#ffff00>[Text]</>, <color=#ffffff>node is null!</color> path = <color=#ffff00>x/y</color>"}},
        {"add, typed no node", [&] { return X::GetComponentDefault<engine::Text>(root, "x/y"); }, nullptr,
         {"Failed to add component <!#ffff00>[Text]</>, <color=#ffff00>node is null!</color> path = <color=#ffff00>x/y</color>"}},
        {"probe, missing", [&] { return X::FindComponent<engine::Button>(root, "nope"); }, nullptr, {}},
        {"probe, untyped missing", [&] { return X::FindComponent(root, textType, "nope"); }, nullptr, {}},
        {"probe, untyped", [&] { return X::FindComponent(image, textType, "label"); }, text, {}},
        {"probe, untyped invalid", [&] { return X::FindComponent(root, nullptr, "p"); }, nullptr,
         {"Failed to Find component <!#ffff00>[null]</>, <color=#ffff00>type is invalid!</color> path = <color=#ffff00>p</color>"}},
        {"a name holding a slash cannot be reached by path",
         [&] {
             // Creates one child whose name contains the slash. The lookup splits its path at the
             // slash and looks for a child "a", which does not exist.
             Add(root, "a/b")->AddComponent<engine::Text>();
             return X::GetComponent<engine::Text>(root, "a/b");
         },
         nullptr,
         {"Failed to get component <!#ffffff>[Text]</>, <color=#ffff00>node is null!</color> path = <color=#ffff00>a/b</color>"}},
        {"absent receiver", [&] { return X::GetComponent<engine::Text>(static_cast<Node*>(nullptr), "label"); }, nullptr, {}},
        {"absent receiver, untyped", [&] { return X::GetComponentDefault(static_cast<engine::Component*>(nullptr), base); },
         nullptr, {}},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(c.call(), c.result) << c.what;
        auto lines = log.Texts();
        // An assertion rather than an expectation, because the loop below indexes both lists with
        // the same counter.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.what;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find("[Error]|"), 0u) << c.what;
            // Only the start and the end of a line are compared, which leaves whatever the logger
            // writes in between open. The added space makes sure the message begins where expected
            // and is not just the tail of a longer word.
            EXPECT_TRUE(lines[i].ends_with(" " + c.lines[i])) << c.what << ": " << lines[i];
        }
    }
}

TEST_F(HierarchyTest, GetComponentDefaultAddsOnceAndDestroyedReceiversAreAbsent) {
    Node* root = Add(nullptr, "Root");
    Node* child = Add(root, "child");
    // The first call has to create the Image; the second, made on the node itself without a path,
    // must find that same one.
    auto* first = X::GetComponentDefault<engine::Image>(root, "child");
    auto* second = X::GetComponentDefault<engine::Image>(child);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(child->GetComponents<engine::Image>().size(), 1u);
    // The type is looked up by its registered name, and the component it creates must be the one
    // the typed lookup returns.
    auto* untyped = X::GetComponentDefault(root, engine::ComponentRegistry::Find("Text"), "child");
    ASSERT_NE(untyped, nullptr);
    EXPECT_EQ(untyped, child->GetComponent<engine::Text>());

    engine::DestroyImmediate(child);
    Node* gone = Add(root, "gone");
    // The reference is taken while the node is alive, so it can show that destruction turns it
    // empty.
    engine::Ref<Node> goneRef(gone);
    engine::DestroyImmediate(gone);
    EXPECT_FALSE(goneRef);
    // The child and its Image existed earlier in this test; once destroyed, the path must behave
    // as if the node had never been there, including the error line.
    EXPECT_EQ(X::GetComponent<engine::Image>(root, "child"), nullptr);
    EXPECT_TRUE(log.Contains("node is null!"));
}

TEST_F(HierarchyTest, ButtonWiringFindsTheButtonAndNamesTheMissingPart) {
    Node* root = Add(nullptr, "Root");
    Node* okNode = Add(root, "ok");
    auto* ok = okNode->AddComponent<engine::Button>();
    auto* okImage = okNode->AddComponent<engine::Image>();
    // Links the image to the button, which the raycast checks at the end of this test depend on.
    ok->SetTargetGraphic(okImage);
    auto* image = root->AddComponent<engine::Image>();
    int clicks = 0;
    engine::Delegate<void()> call([&] { ++clicks; });

    // The three calls add the same delegate through the button itself, a sibling path from a
    // component and a path from a node. Repeats are not merged, so one click below counts three.
    EXPECT_EQ(X::AddButtonListener(ok, call), ok) << "the receiver is the button";
    EXPECT_EQ(X::AddButtonListener(image, call, "ok"), ok);
    EXPECT_EQ(X::AddButtonListener(root, call, "ok"), ok);
    ok->onClick.Invoke();
    EXPECT_EQ(clicks, 3);
    EXPECT_TRUE(log.Texts().empty());

    struct Case {
        std::function<engine::Button*()> call;
        std::vector<std::string> endings;
    };
    // In the last case the lookup logs its own error before the wiring adds a second line. The
    // case before it has no path, so the lookup on the node itself stays silent and only the
    // wiring line appears.
    const std::vector<Case> cases = {
        {[&] { return X::AddButtonListener(image, engine::Delegate<void()>{}, "ok"); },
         {"Callback is null! path = <color=#ffffff>ok</color>"}},
        {[&] { return X::AddButtonListener(static_cast<engine::Component*>(nullptr), call, "p"); },
         {"Component is null! path = <color=#ffffff>p</color>"}},
        {[&] { return X::AddButtonListener(static_cast<Node*>(nullptr), call); },
         {"SceneNode is null! path = <color=#ffffff></color>"}},
        {[&] { return X::AddButtonListener(root, call); },
         {"Failed to find Button component! path = <color=#ffffff></color>"}},
        {[&] { return X::AddButtonListener(image, call, "none"); },
         {"Failed to get component <!#ffffff>[Button]</>, <color=#ffff00>node is null!</color> path = <color=#ffff00>none</color>",
          "Failed to find Button component! path = <color=#ffffff>none</color>"}},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(c.call(), nullptr);
        auto lines = log.Texts();
        ASSERT_EQ(lines.size(), c.endings.size());
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].ends_with(" " + c.endings[i])) << lines[i];
    }
    ok->onClick.Invoke();
    // The three listeners from the start fire once more, giving 3 + 3 = 6; a listener added by a
    // failing call would raise the count further.
    EXPECT_EQ(clicks, 6) << "nothing was added by the failing calls";

    log.Clear();
    // A null button is reported with one line and the call returns normally.
    X::AddListener(nullptr, call);
    ASSERT_EQ(log.Texts().size(), 1u);
    EXPECT_TRUE(log.Texts()[0].ends_with(" Failed to add Button listener, button is null."));

    X::SetInteractable(ok, false);
    EXPECT_FALSE(ok->interactable());
    EXPECT_FALSE(okImage->raycastTarget()) << "the target graphic follows";
    // With the last argument false only the button changes, so the graphic keeps the raycast state
    // that the previous call turned off.
    X::SetInteractable(ok, true, false);
    EXPECT_TRUE(ok->interactable());
    EXPECT_FALSE(okImage->raycastTarget());
    X::SetInteractable(nullptr, true);
}

TEST_F(HierarchyTest, StateAndAssetHelpers) {
    Node* root = Add(nullptr, "Root");
    auto* image = root->AddComponent<engine::Image>();
    // Given a component, the helper switches the node that holds it.
    X::SafeActive(image, false);
    EXPECT_FALSE(root->activeSelf());
    X::SafeActive(root, true);
    EXPECT_TRUE(root->activeSelf());
    // The cast picks the node overload; the call must do nothing and, as the end of the test
    // checks, log nothing.
    X::SafeActive(static_cast<Node*>(nullptr), true);

    // Without a RectPlacement on the node the result is null, and none is created by asking.
    EXPECT_EQ(X::rectPlacement(root), nullptr);
    auto* rect = root->AddComponent<engine::RectPlacement>();
    EXPECT_EQ(X::rectPlacement(root), rect);
    EXPECT_EQ(X::rectPlacement(image), rect);

    engine::Material material;
    X::SetKeyWord(&material, "GRAY", true);
    // Enabling "GRAY" twice must not store it twice, since a single disable later has to leave
    // only "BLUR".
    X::SetKeyWord(&material, "GRAY", true);
    X::SetKeyWord(&material, "BLUR", true);
    X::SetKeyWord(&material, "GRAY", false);
    EXPECT_EQ(material.shaderKeywords(), (std::vector<std::string>{"BLUR"}));
    X::SetKeyWord(nullptr, "X", true);

    auto texture = std::make_shared<engine::Texture2D>(64, 32);
    auto sprite = X::ToSprite(texture);
    ASSERT_TRUE(sprite);
    // The sprite covers the full 64 by 32 texture, with its pivot at the centre as a fraction of
    // the size.
    EXPECT_EQ(sprite->rect(), (engine::Rect{0, 0, 64, 32}));
    EXPECT_EQ(sprite->pivot(), (engine::Vector2{0.5f, 0.5f}));
    EXPECT_EQ(sprite->pixelsPerUnit(), engine::Sprite::kDefaultPixelsPerUnit);
    // Equal shared pointers mean that the sprite refers to the same texture object and not to a
    // copy.
    EXPECT_EQ(sprite->texture(), texture);
    EXPECT_EQ(X::ToSprite(nullptr), nullptr);
    // The null arguments passed throughout this test are accepted silently, unlike those in the
    // button wiring.
    EXPECT_TRUE(log.Texts().empty());
}

}  // namespace
