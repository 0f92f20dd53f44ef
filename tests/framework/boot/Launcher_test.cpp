/*
 * Drives the boot screen through the events the game sends it and reads back what its widgets
 * show. The fixture builds the whole boot scene, holds back the boot controller so that no stage
 * arrives on its own, and shows the launcher; tests then dispatch stage, version or tip events and
 * step frames to let the bar's tween run. The world, the log switch, the platform override and the
 * quit request are shared by the whole process, so they are reset around each fixture test. The
 * last two tests go without the fixture and attach a component to a nearly empty node, to see
 * lookups that find nothing.
 */
#include <gtest/gtest.h>

#include <any>
#include <stack>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiScaler.h"
#include "framework/boot/BootScene.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/LauncherBar.h"
#include "framework/boot/Main.h"
#include "framework/boot/ProgressConst.h"
#include "framework/events/EventDispatcher.h"
#include "framework/ui/UiManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetTestKit.h"

using namespace framework;
using P = LauncherProgress;

namespace {

// The boot scene with the boot controller held back, and its launcher shown as the cold update
// shows it.
class LauncherTest : public ::testing::Test {
protected:
    testing_support::LogCapture logs;
    BootScene scene;
    Launcher* launcher = nullptr;

    void SetUp() override {
        // The reset comes first so that no node of an earlier test is left to be found, and
        // logging goes on before the scene is built so that a failed lookup during the build
        // reaches the log capture.
        engine::FrameLoop::ResetWorld();
        DebugLogger::IsLogger = true;
        scene = BuildBootScene();
        // Every part the scene's components look up is there.
        EXPECT_EQ(logs.Texts(engine::LogType::Error), std::vector<std::string>{});
        scene.main->SetEnabled(false);  // no boot decision
        launcher = scene.ui->launcher();
        ASSERT_EQ(launcher, scene.launcher);
        launcher->GetNode().SetActive(true);
        EXPECT_TRUE(logs.Contains("Launcher..........Onset"));
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        // With no value given, the real platform counts again. A phone override or a quit request
        // left behind would change the result of a later tip button test.
        engine::Application::SetPlatformOverride(std::nullopt);
        engine::Application::ClearQuitRequest();
        DebugLogger::IsLogger = false;
    }
    // The stage travels as the enum type itself: the same event with a string in its place throws.
    // An empty detail means the stage has no extra text; the download passes its percentage there
    // as a std::string.
    static void Stage(P p, std::any detail = {}) { EventDispatcher::Dispatch(ProgressConst::UPDATE_LAUNCHER_DESC, p, detail); }
    // At 1/30 s a frame, 3 frames are 0.1 s, which catches the bar in mid tween, and 20 frames are
    // about 0.67 s, by when the tween has to be finished.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::FrameLoop::Step(1.0 / 30);
    }
    float Fill() const { return launcher->slider()->fillAmount(); }
    std::string Percent() const { return launcher->precent()->text(); }
    std::string Desc() const { return launcher->desc()->text(); }
};

TEST_F(LauncherTest, TheFirstStageIsAChangeAndTweensTheBarToItsTarget) {
    Stage(P::GetVersion);
    EXPECT_TRUE(logs.Contains("Main Launcher loading progress = GetVersion ")) << logs.Texts().back();
    // The dispatch changes the text at once but leaves the bar where it was; only the frame steps
    // that follow move it.
    EXPECT_FLOAT_EQ(Fill(), 0.0f);
    EXPECT_EQ(Percent(), "0%");
    EXPECT_EQ(Desc(), "获取版本文件...");
    Frames(3);
    EXPECT_GT(Fill(), 0.0f);
    EXPECT_LT(Fill(), 0.125f);
    EXPECT_EQ(Percent(), LauncherBar::PercentText(Fill()));  // each tween step writes it
    Frames(20);
    EXPECT_FLOAT_EQ(Fill(), 0.125f);
    EXPECT_EQ(Percent(), "12%");  // 12.5 rounds to the even digit
}

TEST_F(LauncherTest, TheDownloadHoldsTheBarWhileItsPercentageGrows) {
    Stage(P::GetCatalog);
    Stage(P::UpdateBundles);
    Frames(20);
    EXPECT_FLOAT_EQ(Fill(), 0.375f);
    // Drops the lines of the two stage changes above, so that the check below sees only what the
    // percentage updates log.
    logs.Clear();
    for (const char* done : {"12.50%", "45.67%"}) {
        Stage(P::UpdateBundles, std::string(done));
        EXPECT_FLOAT_EQ(Fill(), 0.375f);
        // Repeating the current stage with a new percentage changes the text alone. No tween is
        // started, so the bar stays at 0.375 however often the download reports.
        EXPECT_EQ(engine::Tweens::ActiveCount(), 0);
    }
    EXPECT_EQ(Desc(), "开始更新资源...: 45.67%");
    EXPECT_FALSE(logs.Contains("Main Launcher loading progress"));  // no stage change

    Stage(P::UpdateComplete);  // jumps to the new stage's target at once
    EXPECT_FLOAT_EQ(Fill(), 0.5f);
    Frames(20);
    EXPECT_FLOAT_EQ(Fill(), 0.5f);
    EXPECT_EQ(Desc(), "资源更新完成");
}

TEST_F(LauncherTest, StagesThatFillAtOnceAndABarThatMovesBack) {
    Stage(P::LoadConfig);
    Stage(P::LoadLoginWindow);
    EXPECT_FLOAT_EQ(Fill(), 1.0f);
    EXPECT_EQ(Percent(), "100%");
    EXPECT_EQ(Desc(), "开始加载登录窗口");
    // Coming from a full bar, the fill is set to 0.75 within the dispatch and then tweens up to
    // 0.875; it does not slide down from 1.
    Stage(P::StartConnectIp);
    EXPECT_FLOAT_EQ(Fill(), 0.75f);
    Frames(20);
    EXPECT_FLOAT_EQ(Fill(), 0.875f);
    // A stage value without a description empties the text instead of throwing, and the next stage
    // works as usual.
    Stage(static_cast<P>(9));
    EXPECT_EQ(Desc(), "");
    Stage(P::StartLoadScene);
    EXPECT_FLOAT_EQ(Fill(), 1.0f);
    EXPECT_EQ(Percent(), "100%");
}

TEST_F(LauncherTest, AStageCompletesEveryRunningTweenOfTheGame) {
    float gameValue = 0;
    engine::Tweens::To(gameValue, 10.0f, 5.0f);
    Frames(1);
    // After one frame the 5 s tween has barely begun, yet the stage puts the value at its end, 10,
    // without another step. Game code that tweens while stages arrive has to expect this.
    Stage(P::LoadConfig);
    EXPECT_FLOAT_EQ(gameValue, 10.0f);

    // A completed tween whose callback takes the screen away at once: the stage stops there.
    engine::Ref<engine::Node> node = &launcher->GetNode();
    float other = 0;
    // The callback runs inside the stage's own dispatch, so the launcher is destroyed while its
    // handler is still on the call stack. After completing the tweens the handler must find out
    // whether its node still exists before it touches a widget.
    engine::Tweens::To(other, 1.0f, 5.0f).OnComplete([node] { engine::DestroyImmediate(node.Get()); });
    Stage(P::LoadLoginWindow);
    EXPECT_FALSE(node);
    EXPECT_FLOAT_EQ(other, 1.0f);
}

TEST_F(LauncherTest, VersionAndBadParameters) {
    EventDispatcher::Dispatch(ProgressConst::UPDATE_VERSION_DESC, std::string("1.1.0"));
    EXPECT_EQ(launcher->version()->text(), "version:1.1.0");
    // A stage given as text, or a tip whose second argument is an int and not a bool, is not
    // converted: the error comes out of the dispatch call.
    EXPECT_ANY_THROW(EventDispatcher::Dispatch(ProgressConst::UPDATE_LAUNCHER_DESC, std::string("GetVersion")));
    EXPECT_ANY_THROW(EventDispatcher::Dispatch(ProgressConst::UPDATE_TIP_DESC, std::string("tip"), 1));
}

TEST_F(LauncherTest, ADesktopTipButtonClosesTheApplication) {
    EventDispatcher::Dispatch(ProgressConst::UPDATE_TIP_DESC, ProgressConst::desc[2], true);
    ASSERT_TRUE(launcher->tip()->activeSelf());
    EXPECT_FALSE(launcher->progress()->GetNode().activeSelf());
    EXPECT_EQ(launcher->tipDesc()->text(), ProgressConst::desc[2]);
    Stage(P::GetCatalog);  // stages still update under the tip
    EXPECT_EQ(Desc(), "开始获取catalog...");
    launcher->sure()->onClick.Invoke();
    EXPECT_FALSE(launcher->tip()->activeSelf());
    EXPECT_TRUE(engine::Application::IsQuitRequested());
}

TEST_F(LauncherTest, APhoneTipButtonTurnsIntoTheDownloadBar) {
    engine::Application::SetPlatformOverride(engine::RuntimePlatform::Android);
    EventDispatcher::Dispatch(ProgressConst::UPDATE_TIP_DESC, ProgressConst::desc[2], true);
    launcher->sure()->onClick.Invoke();
    // On a phone the same click keeps the tip open, swaps the button for an empty progress bar and
    // does not ask the application to quit.
    EXPECT_FALSE(launcher->sure()->GetNode().activeSelf());
    EXPECT_TRUE(launcher->progress()->GetNode().activeSelf());
    EXPECT_FLOAT_EQ(launcher->progress()->fillAmount(), 0.0f);
    EXPECT_EQ(launcher->proPercent()->text(), "0%");
    EXPECT_TRUE(launcher->tip()->activeSelf());
    EXPECT_FALSE(engine::Application::IsQuitRequested());
}

TEST_F(LauncherTest, DestroyLauncherTakesTheScreenAndItsListenersAway) {
    engine::Ref<engine::Node> node = &launcher->GetNode();
    EventDispatcher::Dispatch(ProgressConst::DESTROY_LAUNCHER);
    // One frame leaves room for a destruction that is put off until the frame ends. The reference
    // then reads as empty, where a plain pointer would dangle.
    Frames(1);
    EXPECT_FALSE(node);
    EXPECT_EQ(scene.ui->launcher(), nullptr);
    Stage(P::LoadConfig);  // nobody listens any more
    EventDispatcher::Dispatch(ProgressConst::UPDATE_TIP_DESC, std::string("x"), false);
}

// --- the UI root

TEST_F(LauncherTest, TheUiRootFindsItsLayersAndSwitchesInput) {
    UiManager* ui = UiManager::Instance();
    ASSERT_EQ(ui, scene.ui);
    EXPECT_EQ(ui->uiRoot()->name(), "UIRoot");
    EXPECT_EQ(ui->normal()->name(), "Normal");
    EXPECT_EQ(ui->loading()->name(), "Loading");
    EXPECT_EQ(ui->dialog()->name(), "Dialog");
    EXPECT_EQ(ui->top()->name(), "Top");
    // The map layer belongs to the boot controller's node and not to UIRoot, which is why it stays
    // empty in a scene without that controller.
    EXPECT_EQ(ui->map()->parent(), &scene.main->GetNode());
    ASSERT_TRUE(ui->scaler());
    ASSERT_TRUE(ui->eventSystem());

    ui->SetEnableInput(false);
    // Repeated on purpose: disabling is not counted, so a single enable afterwards turns the input
    // back on.
    ui->SetEnableInput(false);
    EXPECT_FALSE(ui->eventSystem()->enabled());
    ui->SetEnableInput(true);
    EXPECT_TRUE(ui->eventSystem()->enabled());

    ui->ShowTop(false);  // no banner: nothing
    engine::Node* banner = engine::Node::Create("banner");
    ui->TopBanner = banner;
    ui->ShowTop(false);
    EXPECT_FALSE(banner->activeSelf());

    std::stack<std::string> windows;
    windows.push("below");
    windows.push("on top");
    // Copied so that it can still be called once the UI root is gone. The callback therefore has
    // to check that its owner is alive before it writes the window list, which holds the top
    // window first.
    auto call = ui->stackChanged;
    call(windows);
    EXPECT_EQ(ui->stackWindow, (std::vector<std::string>{"on top", "below"}));
    engine::DestroyImmediate(&ui->GetNode());
    call(windows);  // a copy of the callback outliving the UI root does nothing
}

TEST(LauncherLookups, AMissingTipPanelIsLoggedLikeEveryOtherPart) {
    engine::FrameLoop::ResetWorld();
    testing_support::LogCapture logs;
    DebugLogger::IsLogger = true;
    engine::Node* screen = engine::Node::Create("window_launcher");
    // Adding the component runs the lookups at once, so the log can be checked without stepping a
    // frame.
    Launcher* launcher = screen->AddComponent<Launcher>();  // a screen without any of its parts
    EXPECT_FALSE(launcher->tip());
    for (const char* path : {"TipPanel", "TipPanel/box/btBottom/TextContent", "tips", "Slider/percent"})
        EXPECT_TRUE(logs.Contains(std::string("node is null!</color> path = <color=#ffff00>") + path + "</color>")) << path;
    engine::FrameLoop::ResetWorld();
    DebugLogger::IsLogger = false;
}

TEST(UiManagerLookups, MissingPartsAreLoggedAndLeftEmpty) {
    engine::FrameLoop::ResetWorld();
    testing_support::LogCapture logs;
    DebugLogger::IsLogger = true;
    engine::Node* root = engine::Node::Create("UIRoot");
    engine::Node::Create("Normal", root);
    // One layer exists and the others don't: a failed lookup must neither stop the search nor
    // disturb the part that was found.
    UiManager* ui = root->AddComponent<UiManager>();  // no boot controller, no other layers
    EXPECT_TRUE(ui->normal());
    EXPECT_FALSE(ui->dialog());
    EXPECT_FALSE(ui->launcher());
    EXPECT_FALSE(ui->map());
    EXPECT_FALSE(ui->scaler());
    EXPECT_TRUE(logs.Contains("Dialog"));
    ui->SetEnableInput(false);  // no input system: only the flag
    EXPECT_FALSE(ui->enableInput());
    engine::FrameLoop::ResetWorld();
    DebugLogger::IsLogger = false;
}

}  // namespace
