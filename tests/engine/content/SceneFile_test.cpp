/*
 * Feeds scene documents written as JSON to LoadSceneDocument, then checks the scene that is open
 * afterwards and the string that came back. An empty string means the scene opened; any other text
 * tells why it did not, or that it was replaced while being built. The component types at the top
 * are registered during static initialisation, and the documents ask for them by their registered
 * names. The open scene is static state shared by the tests, so the fixture resets the world
 * before and after each one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/content/SceneFile.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "tests/support/LogCapture.h"

namespace {

using engine::ComponentRegistry;
using engine::SceneManager;
using engine::content::CheckSceneDocument;
using engine::content::LoadSceneDocument;
using nlohmann::json;

// Has one field each of number, text and colour for documents to fill. The awakes counter is left
// out of the registration, so a document cannot set it and it moves only when Awake runs.
class Spinner : public engine::Component {
public:
    float speed = 0;
    std::string label;
    engine::Color tint;
    int awakes = 0;
    void Awake() override { ++awakes; }
};
// The pure virtual method means no instance can be made. The type can still be registered, so a
// document naming it gets past the name lookup and has to be refused for being abstract.
class AbstractPart : public engine::Component {
public:
    virtual void Do() = 0;
};

// Initialising this namespace-scope constant performs the registration, so the name is known
// before main starts the tests. The strings are what documents must use; a field not listed here
// is refused.
const engine::ComponentRegistration spinnerReg = ComponentRegistry::Register<Spinner>("SceneTestSpinner")
                                                     .Field("speed", &Spinner::speed)
                                                     .Field("label", &Spinner::label)
                                                     .Field("tint", &Spinner::tint);
// Opens a scene file from its OnDestroy, as game code may when its scene is taken down.
class OpensOnDestroy : public engine::Component {
public:
    // Static because the component is already destroyed when the test reads it. The optional
    // separates "OnDestroy never ran" from "the load returned an empty string", so a test must
    // reset it first.
    static inline std::optional<std::string> result;
    void OnDestroy() override { result = LoadSceneDocument(json::parse(R"({"name": "Late", "roots": [{"name": "LateRoot"}]})"), "x"); }
};
const engine::ComponentRegistration opensReg = ComponentRegistry::Register<OpensOnDestroy>("SceneTestOpensOnDestroy");
// Opens a scene file from its Awake, while its own scene is being built.
class OpensOnAwake : public engine::Component {
public:
    // Static for the same reason: the component's scene has been replaced by the time the test
    // looks at the result.
    static inline std::optional<std::string> result;
    void Awake() override { result = LoadSceneDocument(json::parse(R"({"name": "Inner", "roots": [{"name": "InnerRoot"}]})"), "x"); }
};
const engine::ComponentRegistration opensOnAwakeReg = ComponentRegistry::Register<OpensOnAwake>("SceneTestOpensOnAwake");
const engine::ComponentRegistration abstractReg = ComponentRegistry::Register<AbstractPart>("SceneTestAbstract");

// An event with an argument that scene listeners ignore, and methods they may call.
class Bell : public engine::Component {
public:
    engine::Event<int> rung;
    // Calls are appended in the order they arrive, so tests can check both which methods ran and
    // their sequence.
    std::vector<std::string> heard;
    void Ring() { heard.push_back("ring"); }
    void Say(const std::string& word) { heard.push_back(word); }
    void Count(int n) { heard.push_back(std::to_string(n)); }
};
// The three methods cover the argument cases: Ring takes none, Say must be given one, and Count
// falls back to 7 when the listener has none.
const engine::ComponentRegistration bellReg = ComponentRegistry::Register<Bell>("SceneTestBell")
                                                  .Listeners("rung", &Bell::rung)
                                                  .Method("Ring", &Bell::Ring)
                                                  .Method("Say", &Bell::Say)
                                                  .Method("Count", &Bell::Count, 7);

class SceneFileTest : public ::testing::Test {
protected:
    testing_support::LogCapture logs;
    // Resetting at both ends means neither a scene left by an earlier test nor this test's
    // components can reach another one.
    void SetUp() override { engine::FrameLoop::ResetWorld(); }
    void TearDown() override { engine::FrameLoop::ResetWorld(); }
};

TEST_F(SceneFileTest, BuildsTheNodeTreeWithPlacementActivityAndComponentFields) {
    // Opened first so that the missing OldRoot further down proves the load replaced the earlier
    // scene instead of adding to it.
    SceneManager::LoadScene("Old", [](engine::Scene&) { engine::Node::Create("OldRoot"); });
    const json doc = json::parse(R"({
        "name": "Level",
        "roots": [
            {"name": "World", "position": [1, 2, 3], "scale": [2, 2, 2], "layer": 5,
             "components": [{"type": "SceneTestSpinner", "fields": {"speed": 1.5, "label": "fan", "tint": "#ff000080"}}],
             "children": [
                {"name": "A", "rotation": [0, 90, 0]},
                {"name": "Hidden", "active": false, "components": [{"type": "SceneTestSpinner"}],
                 "children": [{"name": "Deep"}]}
             ]},
            {"name": "Second"}
        ]})");
    // The document has its own name, so "fallback" must not be used here.
    ASSERT_EQ(LoadSceneDocument(doc, "fallback"), "");
    auto& scene = SceneManager::Active();
    EXPECT_EQ(scene.name(), "Level");
    ASSERT_EQ(scene.GetRootNodes().size(), 2u);
    EXPECT_EQ(scene.GetRootNodes()[1]->name(), "Second");
    EXPECT_EQ(SceneManager::Find("OldRoot"), nullptr);

    auto* world = scene.Find("World");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->localPosition(), (engine::Vector3{1, 2, 3}));
    EXPECT_EQ(world->localScale(), (engine::Vector3{2, 2, 2}));
    EXPECT_EQ(world->layer(), 5);
    auto* spinner = world->GetComponent<Spinner>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FLOAT_EQ(spinner->speed, 1.5f);
    EXPECT_EQ(spinner->label, "fan");
    // In "#ff000080" red is ff, 255/255 = 1. Alpha is hexadecimal 80, 128/255 or about 0.502,
    // hence the tolerance around 0.5.
    EXPECT_FLOAT_EQ(spinner->tint.r, 1.0f);
    EXPECT_NEAR(spinner->tint.a, 0.5f, 0.01f);
    EXPECT_EQ(spinner->awakes, 1);
    EXPECT_NEAR(scene.Find("World/A")->localEulerAngles().y, 90.0f, 0.01f);

    auto* hidden = scene.Find("World/Hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->activeSelf());
    EXPECT_EQ(hidden->GetComponent<Spinner>()->awakes, 0);  // inactive before its components came
    // An inactive parent does not stop its children from being built.
    EXPECT_NE(scene.Find("World/Hidden/Deep"), nullptr);

    // The name falls back to the key when the file has none.
    ASSERT_EQ(LoadSceneDocument(json::parse(R"({"roots": []})"), "fallback"), "");
    EXPECT_EQ(SceneManager::Active().name(), "fallback");
}

TEST_F(SceneFileTest, ABadDocumentLeavesTheOpenSceneAlone) {
    struct Case {
        const char* what;
        const char* doc;
        const char* says;
    };
    // The last column is a fragment expected somewhere in the message. The unknown type sits on a
    // child so that the text must give the path R/C, which shows that the check descends into
    // children and reports where it was.
    const Case cases[] = {
        {"not an object", "[1]", "JSON object"},
        {"roots not an array", R"({"roots": {}})", "\"roots\""},
        {"a node without name", R"({"roots": [{"children": []}]})", "no \"name\""},
        {"an unknown type", R"({"roots": [{"name": "R", "children": [{"name": "C", "components": [{"type": "Nope"}]}]}]})",
         "\"Nope\" on R/C is not registered"},
        {"an abstract type", R"({"roots": [{"name": "R", "components": [{"type": "SceneTestAbstract"}]}]})", "abstract"},
        {"an unknown field", R"({"roots": [{"name": "R", "components": [{"type": "SceneTestSpinner", "fields": {"spin": 1}}]}]})",
         "no scene field \"spin\""},
        {"a bad position", R"({"roots": [{"name": "R", "position": "here"}]})", "\"position\" of R"},
        {"active not a bool", R"({"roots": [{"name": "R", "active": 1}]})", "\"active\" of R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reopened for each row, so a row that wrongly replaced the scene cannot disturb the rows
        // after it.
        SceneManager::LoadScene("Open", [](engine::Scene&) { engine::Node::Create("Keep"); });
        const std::string error = LoadSceneDocument(json::parse(c.doc), "x");
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(SceneManager::Active().name(), "Open");
        EXPECT_NE(SceneManager::Find("Keep"), nullptr);
    }
    // Nesting beyond reason is refused, not recursed into.
    json deep = {{"name", "n"}};
    // Each pass wraps the tree so far in a new parent, giving 301 nested nodes after 300 passes.
    // The document is then only checked, without opening a scene.
    for (int i = 0; i < 300; ++i) deep = {{"name", "n"}, {"children", json::array({deep})}};
    EXPECT_NE(CheckSceneDocument({{"roots", json::array({deep})}}).find("deeper"), std::string::npos);
}

TEST_F(SceneFileTest, AFieldValueThatDoesNotFitIsSkippedWithAWarning) {
    const json doc = json::parse(R"({"roots": [{"name": "R", "components": [{"type": "SceneTestSpinner", "fields": {"speed": "fast", "label": "ok"}}]}]})");
    ASSERT_EQ(LoadSceneDocument(doc, "s"), "");
    auto* s = SceneManager::Find("R")->GetComponent<Spinner>();
    // The misfit leaves the member's initial 0 in place, and label, which follows it in the
    // document, is still set. Unlike an unknown field name, a wrong value does not refuse the
    // scene.
    EXPECT_EQ(s->speed, 0.0f);
    EXPECT_EQ(s->label, "ok");
    EXPECT_TRUE(logs.Contains("SceneTestSpinner.speed on R does not fit"));
}

TEST_F(SceneFileTest, ASceneOpenedWhileTheOpenSceneIsTakenDownIsReportedAsNotOpened) {
    ASSERT_EQ(LoadSceneDocument(json::parse(R"({"name": "First", "roots": [{"name": "R", "components": [{"type": "SceneTestOpensOnDestroy"}]}]})"), "x"), "");
    // Cleared so that a value found below can only come from the teardown that follows.
    OpensOnDestroy::result.reset();
    // Opening Next destroys R, whose OnDestroy calls LoadSceneDocument while this call is still in
    // progress.
    SceneManager::LoadScene("Next", [](engine::Scene&) { engine::Node::Create("NextRoot"); });
    ASSERT_TRUE(OpensOnDestroy::result.has_value());
    // The scene manager refused it, so it must not look opened to whoever asked.
    EXPECT_NE(OpensOnDestroy::result->find("not opened"), std::string::npos) << *OpensOnDestroy::result;
    EXPECT_EQ(SceneManager::Active().name(), "Next");
    EXPECT_EQ(SceneManager::Find("LateRoot"), nullptr);
}

TEST_F(SceneFileTest, ASceneOpenedFromAnAwakeDuringTheBuildReplacesTheSceneBeingBuilt) {
    OpensOnAwake::result.reset();
    // The inner load runs inside this call, when R's first component awakes. A second component, a
    // child and another root still follow in the document, so there is work left that must not
    // reach the new scene.
    const std::string error = LoadSceneDocument(json::parse(R"({"name": "Outer", "roots": [
        {"name": "R", "components": [{"type": "SceneTestOpensOnAwake"}, {"type": "SceneTestSpinner"}],
         "children": [{"name": "C"}]},
        {"name": "R2"}]})"), "x");
    // An unset optional does not equal an empty string, so this proves both that Awake ran and
    // that the inner load succeeded.
    ASSERT_EQ(OpensOnAwake::result, std::string());
    EXPECT_EQ(SceneManager::Active().name(), "Inner");
    EXPECT_NE(SceneManager::Find("InnerRoot"), nullptr);
    // Nothing more of the replaced scene lands in the one that replaced it, and its load says so.
    for (const char* path : {"C", "R2", "R/C"}) EXPECT_EQ(SceneManager::Find(path), nullptr) << path;
    EXPECT_NE(error.find("replaced"), std::string::npos) << error;
}

// A scene whose bell rings other bells: a listener names a node path (here one that comes later
// in the file), a component type and a method, with an optional constant argument.
TEST_F(SceneFileTest, ListenersSetInTheFileCallTheirTargetsMethods) {
    // Door comes before Hall, so its listeners can only be bound once the later nodes exist. The
    // path "/Hall//Right" has extra slashes and must reach the same node as "Hall/Right".
    const json doc = json::parse(R"({"roots": [
        {"name": "Door", "components": [{"type": "SceneTestBell", "fields": {"rung": [
            {"target": "Hall/Left", "type": "SceneTestBell", "method": "Ring"},
            {"target": "Hall/Left", "type": "SceneTestBell", "method": "Say", "argument": "hello"},
            {"target": "/Hall//Right", "type": "SceneTestBell", "method": "Count"},
            {"target": "Hall/Right", "type": "SceneTestBell", "method": "Count", "argument": 3}]}}]},
        {"name": "Hall", "children": [
            {"name": "Left", "components": [{"type": "SceneTestBell"}]},
            {"name": "Right", "components": [{"type": "SceneTestSpinner"}, {"type": "SceneTestBell"}]}]}]})");
    ASSERT_EQ(LoadSceneDocument(doc, "s"), "");
    auto* door = SceneManager::Find("Door")->GetComponent<Bell>();
    auto* left = SceneManager::Find("Hall/Left")->GetComponent<Bell>();
    auto* right = SceneManager::Find("Hall/Right")->GetComponent<Bell>();
    EXPECT_EQ(door->rung.GetPersistentEventCount(), 4u);
    door->rung.RemoveAllListeners();  // the run-time ones only: set in the scene, they stay
    // None of the listeners receives the 42: Count is called with its default 7 and with the
    // constant 3. They run in file order, which the lists below rely on.
    door->rung.Invoke(42);
    EXPECT_EQ(left->heard, (std::vector<std::string>{"ring", "hello"}));
    EXPECT_EQ(right->heard, (std::vector<std::string>{"7", "3"})) << "no argument: the method's default";
    // A target destroyed later is no longer called; the others still are.
    engine::DestroyImmediate(left);
    // Right had two calls and gets two more, making 4. The left pointer is dangling from here on
    // and must not be read.
    door->rung.Invoke(1);
    EXPECT_EQ(right->heard.size(), 4u);
    // Skipping the destroyed target is silent, as was everything else in this test.
    EXPECT_TRUE(logs.Texts().empty());
}

TEST_F(SceneFileTest, AListenerThatCannotBindRefusesTheScene) {
    struct Case {
        const char* what;
        const char* listener;
        const char* says;
    };
    // Leaving the argument out fails for Say, which has no default, but would be accepted for
    // Count. An unknown member such as "args" is refused, so a misspelt key cannot quietly drop
    // the argument.
    const Case cases[] = {
        {"not an object", R"("Hall/Left.Ring")", "not a JSON object"},
        {"no target", R"({"type": "SceneTestBell", "method": "Ring"})", "no \"target\""},
        {"an unknown member", R"({"target": "Left", "type": "SceneTestBell", "method": "Ring", "args": 1})", "\"args\""},
        {"an unknown type", R"({"target": "Left", "type": "Nope", "method": "Ring"})", "\"Nope\" is not registered"},
        {"an unknown method", R"({"target": "Left", "type": "SceneTestBell", "method": "Ding"})", "no scene method \"Ding\""},
        {"an argument to a method without", R"({"target": "Left", "type": "SceneTestBell", "method": "Ring", "argument": 1})",
         "Ring does not take the argument 1"},
        {"a missing argument", R"({"target": "Left", "type": "SceneTestBell", "method": "Say"})", "Say needs an argument"},
        {"an argument of the wrong kind", R"({"target": "Left", "type": "SceneTestBell", "method": "Count", "argument": "x"})",
         "Count does not take the argument \"x\""},
        {"a node not in the scene", R"({"target": "Left/Deeper", "type": "SceneTestBell", "method": "Ring"})",
         "\"Left/Deeper\" is not a node"},
        {"a node without the component", R"({"target": "Plain", "type": "SceneTestBell", "method": "Ring"})",
         "\"Plain\" has no SceneTestBell component"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneManager::LoadScene("Open", [](engine::Scene&) { engine::Node::Create("Keep"); });
        // The listener text is spliced into Door's rung list. Plain exists without a bell and Left
        // with one, so a row fails for its own reason and not for a missing node.
        const std::string doc = std::string(R"({"roots": [{"name": "Plain"}, {"name": "Left", "components": [{"type": "SceneTestBell"}]},
            {"name": "Door", "components": [{"type": "SceneTestBell", "fields": {"rung": [)") + c.listener + "]}}]}]}";
        const std::string error = LoadSceneDocument(json::parse(doc), "x");
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Whatever the cause, the message must also name the component, the field and the node
        // that hold the listener.
        EXPECT_NE(error.find("SceneTestBell.rung on Door"), std::string::npos) << error;
        EXPECT_EQ(SceneManager::Active().name(), "Open");
    }
    // Here the field's value is itself of the wrong shape, an object where an array is needed. For
    // an event this refuses the scene, while a misfitting plain field is only skipped.
    const std::string notAList = LoadSceneDocument(
        json::parse(R"({"roots": [{"name": "D", "components": [{"type": "SceneTestBell", "fields": {"rung": {}}}]}]})"), "x");
    EXPECT_NE(notAList.find("not a list of listeners"), std::string::npos) << notAList;
}

}  // namespace
