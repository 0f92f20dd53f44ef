// A desktop player without a JVM: this program never starts one, so every bridge must be silent
// and return defaults, on a phone platform setting too.
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/java/JavaMessages.h"
#include "engine/java/Jvm.h"
#include "framework/sdk/LocationSdkManager.h"
#include "framework/sdk/SdkManager.h"
#include "framework/sdk/WechatManager.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using namespace framework;

namespace {

// Runs the same checks under each platform setting, because the absence of a JVM has to count for
// more than the platform.
class NoJavaTest : public ::testing::TestWithParam<RuntimePlatform> {
protected:
    void SetUp() override {
        FrameLoop::ResetWorld();
        Application::SetPlatformOverride(GetParam());
        // Switched on so that errors and warnings written through DebugLogger would reach the
        // capture.
        DebugLogger::IsLogger = true;
    }
    void TearDown() override {
        FrameLoop::ResetWorld();
        Application::SetPlatformOverride(std::nullopt);
        // The callback is static and refers to a local variable of the test, so it must not
        // outlive the test.
        SdkManager::callback = {};
    }
};

TEST_P(NoJavaTest, EveryBridgeIsSilentAndReturnsDefaults) {
    // With a JVM running, the checks below would prove nothing.
    ASSERT_FALSE(java::Jvm::IsRunning());
    testing_support::LogCapture log;
    Node::Create(SdkManager::kNodeName)->AddComponent<SdkManager>();
    auto* wechat = Node::Create(WechatManager::kNodeName)->AddComponent<WechatManager>();
    auto* location = Node::Create(LocationSdkManager::kNodeName)->AddComponent<LocationSdkManager>();
    FrameLoop::Step(1.0 / 30);

    EXPECT_TRUE(SdkManager::NoJavaSide());
    EXPECT_FALSE(SdkManager::andriodCall);
    // The default follows the requested type: 0 for an int, empty text for a string.
    EXPECT_EQ(SdkManager::KestraCallAndroid<int>("getAndroidVersion"), 0);
    EXPECT_EQ(SdkManager::KestraCallAndroid<std::string>("GetExternalDataPath", {std::string("d")}), "");
    SdkManager::QuitGame();
    SdkManager::ShowStatusBarNew(true);
    // One flag serves all the callbacks below, so a call to any of them fails the test.
    bool called = false;
    EXPECT_FALSE(SdkManager::WebRequestInstallApk("http://127.0.0.1:1/Tomeva.apk", "/nonexistent/Tomeva.apk",
                                                  [&](float) { called = true; }, [&](const std::string&) { called = true; }));

    EXPECT_FALSE(wechat->WXAppInstalled());
    wechat->Setup("id", "secret");
    wechat->WeChatLogin([&](const UserInfoResp&) { called = true; }, [&](const std::string&) { called = true; });
    location->GetLocation([&](bool, const std::string&) { called = true; });

    // Nothing arrives from a Java side that is not there; messages sent by hand still route.
    java::JavaMessages::Send(SdkManager::kNodeName, "AndroidCallKestra", R"({"type":"pay"})");
    std::string type;
    // Set only after the message was sent, and it still receives "pay": messages wait in a queue
    // until a frame delivers them.
    SdkManager::callback = [&](const std::string& t, const std::string&) { type = t; };
    for (int i = 0; i < 3; ++i) FrameLoop::Step(1.0 / 30);
    // Checked after the frames, so that a callback arriving late is caught as well.
    EXPECT_FALSE(called);
    EXPECT_EQ(type, "pay");
    EXPECT_TRUE(log.Texts(LogType::Error).empty());
    EXPECT_TRUE(log.Texts(LogType::Warning).empty());
}

// Names each instance after its platform, so that a failure shows which setting broke.
INSTANTIATE_TEST_SUITE_P(Platforms, NoJavaTest,
                         ::testing::Values(RuntimePlatform::Editor, RuntimePlatform::LinuxPlayer, RuntimePlatform::Android),
                         [](const auto& info) { return std::string(PlatformName(info.param)); });

}  // namespace
