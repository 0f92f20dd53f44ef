// A scene whose behaviour is wired only in its file: a button, event trigger entries and a tween's
// completion call methods of other components. The file is packed by the content tool, served on
// loopback, opened through the content system, and worked through the InputFeed.
#include <gtest/gtest.h>

#include "engine/content/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/net/WebRequest.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/InputFeed.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiScaler.h"
#include "framework/ui/TweenScale.h"
#include "tests/support/ContentTestKit.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace engine;
using engine::content::ContentSystem;
using engine::content::OperationStatus;

// 800 x 600 pixels, one UI unit per pixel: a child anchored in the middle at (x, y) is centred on
// screen pixel (400 + x, 300 + y).
constexpr const char* kScene = R"({"name": "Wired", "roots": [
  {"name": "EventSystem", "components": [{"type": "EventSystem"}]},
  {"name": "UIRoot", "components": [
     {"type": "RectPlacement", "fields": {"sizeDelta": [800, 600]}},
     {"type": "UiScaler", "fields": {"scaleMode": "ConstantPixelSize"}}],
   "children": [
     {"name": "Status", "components": [
        {"type": "RectPlacement", "fields": {"anchoredPosition": [0, 250], "sizeDelta": [400, 40]}},
        {"type": "Text", "fields": {"text": "idle", "raycastTarget": false}}]},
     {"name": "Open", "components": [
        {"type": "RectPlacement", "fields": {"anchoredPosition": [-200, 0], "sizeDelta": [100, 50]}},
        {"type": "Image"},
        {"type": "Button", "fields": {"onClick": [
           {"target": "UIRoot/Panel", "type": "TweenScale", "method": "PlayForward"},
           {"target": "UIRoot/Status", "type": "Text", "method": "SetText", "argument": "opening"}]}}]},
     {"name": "Panel", "components": [
        {"type": "RectPlacement", "fields": {"anchoredPosition": [0, -200], "sizeDelta": [10, 10]}},
        {"type": "TweenScale", "fields": {"autoStart": false, "from": [0, 0, 1], "to": [1, 1, 1], "m_duration": 0.5,
           "onComplete": [
             {"target": "UIRoot/Status", "type": "Text", "method": "SetText", "argument": "open"},
             {"target": "UIRoot/Close", "type": "Button", "method": "SetInteractable", "argument": true}]}}]},
     {"name": "Close", "components": [
        {"type": "RectPlacement", "fields": {"anchoredPosition": [-200, -100], "sizeDelta": [100, 50]}},
        {"type": "Image"},
        {"type": "Button", "fields": {"interactable": false, "onClick": [
           {"target": "UIRoot/Status", "type": "Text", "method": "SetText", "argument": "closed"}]}}]},
     {"name": "Hover", "components": [
        {"type": "RectPlacement", "fields": {"anchoredPosition": [200, 100], "sizeDelta": [10, 10]}},
        {"type": "CanvasGroup", "fields": {"alpha": 0}}]},
     {"name": "Tile", "components": [
        {"type": "RectPlacement", "fields": {"anchoredPosition": [200, 0], "sizeDelta": [100, 100]}},
        {"type": "Image"},
        {"type": "EventTriggerListener", "fields": {
           "onDown": [{"target": "UIRoot/Status", "type": "Text", "method": "SetText", "argument": "pressed"}],
           "triggers": [
             {"eventID": "PointerEnter", "callback": [
                {"target": "UIRoot/Hover", "type": "CanvasGroup", "method": "SetAlpha", "argument": 1}]},
             {"eventID": "PointerExit", "callback": [
                {"target": "UIRoot/Hover", "type": "CanvasGroup", "method": "SetAlpha", "argument": 0.25}]},
             {"eventID": "PointerDown", "callback": [
                {"target": "UIRoot/Status", "type": "Text", "method": "SetText", "argument": "pressed, then the entry"}]},
             {"eventID": "PointerClick", "callback": [
                {"target": "UIRoot/Status", "type": "Text", "method": "SetText", "argument": "tapped"}]}]}}]}]}]})";

// Publishes the scene file and restores the global state around each test: the world, the tweens,
// the pointer input, the content system and the web request defaults are shared by the whole
// process. The test reads its results from the nodes of the loaded scene, because the wiring under
// test has no C++ listener that could record them.
class SceneListenersTest : public ::testing::Test {
protected:
    content_test::PublishedContent pub;
    testing_support::LogCapture logs;
    net::WebRequestSettings savedSettings;

    void SetUp() override {
        // Start from an empty world with no running tweens and no pointers, so that nothing left
        // by another test can move or click in this one.
        FrameLoop::ResetWorld();
        Tweens::KillAll();
        InputFeed::Clear();
        Time::SetTimeScale(1);
        // The pointer positions in the test are worked out for this size: the Open button at
        // (-200, 0) from the middle is at pixel (200, 300), the Tile at (200, 0) is at (600, 300).
        Screen::SetSize(800, 600);
        // Keep the defaults before replacing them; TearDown puts them back for the tests that
        // follow.
        savedSettings = net::WebRequest::DefaultSettings();
        net::WebRequestSettings s;
        s.stallTimeout = 3;
        net::WebRequest::SetDefaultSettings(s);
        // The scene must be written before Build, which packs what is in the source folder, and
        // the content system is configured only once there is something to serve.
        pub.src.Write("ui/Wired.scene", kScene);
        pub.Build();
        pub.Configure();
    }
    void TearDown() override {
        InputFeed::Clear();
        Tweens::KillAll();
        // The scene's nodes are removed before the content system they were loaded through is
        // reset.
        FrameLoop::ResetWorld();
        ContentSystem::Reset();
        net::WebRequest::SetDefaultSettings(savedSettings);
    }

    // The scene's key from the catalog the server publishes, opened as a game opens a scene.
    void OpenScene() {
        // A failed ASSERT leaves only this function, not the test that called it. The caller
        // therefore has to look at HasFatalFailure before it touches the scene.
        ASSERT_EQ(ContentSystem::Initialize().Status(), OperationStatus::Succeeded);
        auto check = ContentSystem::CheckForCatalogUpdates();
        ASSERT_TRUE(content_test::Finish(check));
        ASSERT_EQ(check.Status(), OperationStatus::Succeeded) << check.Error();
        // The update takes the result of the check, so the check must have finished and succeeded
        // first. The scene is loaded after the update, when its key can be found in the new
        // catalog.
        auto update = ContentSystem::UpdateCatalogs(*check.Result());
        ASSERT_TRUE(content_test::Finish(update));
        auto scene = ContentSystem::LoadScene("ui/Wired");
        ASSERT_TRUE(content_test::Finish(scene));
        ASSERT_EQ(scene.Status(), OperationStatus::Succeeded) << scene.Error();
        ASSERT_EQ(SceneManager::Active().name(), "Wired");
        // One frame passes before the first pointer arrives, so the loaded components are running
        // by then.
        FrameLoop::Step(1.0 / 60);
    }
    static void Pointer(int id, float x, float y, bool pressed) {
        // Each pointer state gets a frame of its own. A press and a release set within one frame
        // would leave only the last state to be read, and no click would come of it.
        InputFeed::SetPointer(id, {x, y}, pressed);
        FrameLoop::Step(1.0 / 60);
    }
    // Looks the node up by path on each call and does not check for null, so it may be used only
    // after the scene has opened.
    static std::string Status() { return SceneManager::Find("UIRoot/Status")->GetComponent<Text>()->text(); }
    static float HoverAlpha() { return SceneManager::Find("UIRoot/Hover")->GetComponent<CanvasGroup>()->alpha(); }
};

TEST_F(SceneListenersTest, AButtonTriggerEntriesAndATweenCompletionWiredOnlyInTheFile) {
    OpenScene();
    if (HasFatalFailure()) return;
    Node* panel = SceneManager::Find("UIRoot/Panel");
    Button* close = SceneManager::Find("UIRoot/Close")->GetComponent<Button>();
    ASSERT_FALSE(close->interactable());

    // The closed panel's button does nothing yet; the open button plays the panel's tween.
    for (bool pressed : {false, true, false}) Pointer(InputFeed::kMouse, 200, 200, pressed);
    EXPECT_EQ(Status(), "idle") << "the close button is not interactable";
    for (bool pressed : {false, true, false}) Pointer(InputFeed::kMouse, 200, 300, pressed);
    // One click has two listeners in the file: this text comes from the second, the running tween
    // below from the first.
    EXPECT_EQ(Status(), "opening");
    auto* tween = panel->GetComponent<framework::TweenScale>();
    EXPECT_TRUE(tween->playing());
    // Its completion, half a second later, sets the text and makes the close button work.
    for (int i = 0; i < 40 && tween->playing(); ++i) FrameLoop::Step(1.0 / 60);
    EXPECT_FALSE(tween->playing());
    EXPECT_EQ(panel->localScale(), (Vector3{1, 1, 1}));
    EXPECT_EQ(Status(), "open");
    EXPECT_TRUE(close->interactable());
    // The same click that had no effect before now works, because the completion listener passed
    // true to SetInteractable.
    for (bool pressed : {false, true, false}) Pointer(InputFeed::kMouse, 200, 200, pressed);
    EXPECT_EQ(Status(), "closed");

    // The tile's entries: the mouse enters and leaves it; a touch lands on it and lifts.
    EXPECT_EQ(HoverAlpha(), 0);
    // The Tile covers pixels 550 to 650 across and 250 to 350 up, so this point is inside it and
    // (700, 500) is outside. The file starts the alpha at 0, sets 1 on enter and 0.25 on exit, so
    // each step has a value of its own.
    Pointer(InputFeed::kMouse, 600, 300, false);
    EXPECT_EQ(HoverAlpha(), 1);
    Pointer(InputFeed::kMouse, 700, 500, false);
    EXPECT_EQ(HoverAlpha(), 0.25f);
    // Take the mouse away and let a frame pass, so that the touch is the only pointer and the
    // enter below can come only from it.
    InputFeed::RemovePointer(InputFeed::kMouse);
    FrameLoop::Step(1.0 / 60);
    // A touch has no hover before it lands, so enter and down have to come out of this single
    // frame.
    Pointer(0, 600, 300, true);
    EXPECT_EQ(HoverAlpha(), 1) << "the touch entered the tile";
    // Both listeners write the same text field and the last one wins, so the final text shows the
    // order: "pressed" from onDown was overwritten by the PointerDown entry.
    EXPECT_EQ(Status(), "pressed, then the entry") << "the listener's own event first, then the entry";
    // Removing the pointer is how a finger lifts: the next frame must turn it into a click and an
    // exit, without an unpressed state in between.
    InputFeed::RemovePointer(0);
    FrameLoop::Step(1.0 / 60);
    EXPECT_EQ(Status(), "tapped");
    EXPECT_EQ(HoverAlpha(), 0.25f) << "the lifted finger left the tile";
    // The capture has been in place since before SetUp, so this covers packing, loading and the
    // calls with their string, bool and number arguments.
    EXPECT_FALSE(logs.Contains("does not fit"));
}

}  // namespace
