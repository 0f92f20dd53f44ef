#pragma once
// Shared by the SDK manager tests: a phone platform over a real JVM with the fixture plugins, a
// clean world per test, and a frame pump with a frame cap.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/java/JavaMessages.h"
#include "engine/java/Jvm.h"
#include "engine/net/WebRequest.h"
#include "engine/sdk/DeepLink.h"
#include "framework/sdk/SdkManager.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/JvmTestKit.h"

namespace sdk_test {

// Runs frames until `done` holds or the cap runs out; false when it ran out. Between frames it
// waits up to ~1 ms for network activity and at least 0.1 ms, so that the cap also outlasts the
// requests' real-time limits (a hung server) however fast frames come.
inline bool PumpUntil(const std::function<bool()>& done, int maxFrames = 50000) {
    for (int i = 0; i < maxFrames; ++i) {
        engine::FrameLoop::Step(1.0 / 30);
        if (done()) return true;
        engine::net::WebRequest::WaitForActivity(1);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}
inline void Frames(int n) {
    for (int i = 0; i < n; ++i) engine::FrameLoop::Step(1.0 / 30);
}

inline void ResetBridgeState() {
    using framework::SdkManager;
    SdkManager::kestraPlayer = {};
    SdkManager::currentActivity = {};
    SdkManager::andriodCall = {};
    SdkManager::callback = {};
    SdkManager::ShareUrl.clear();
}

// A clean world on a phone; the JVM is started by TOMEVA_REQUIRE_JVM in each test that needs it.
class PhoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        engine::java::JavaMessages::Reset();
        engine::sdk::DeepLink::InProcess().Clear();
        engine::Application::SetPlatformOverride(engine::RuntimePlatform::Android);
        framework::DebugLogger::IsLogger = true;
        ResetBridgeState();
        if (testing_support::HaveJdk() && engine::java::Jvm::IsRunning()) testing_support::ResetJavaFixtures();
    }
    void TearDown() override {
        engine::FrameLoop::ResetWorld();
        engine::java::JavaMessages::Reset();
        engine::sdk::DeepLink::InProcess().Clear();
        engine::Application::SetPlatformOverride(std::nullopt);
        ResetBridgeState();
    }
    void SendJava(const std::string& node, const std::string& method, const std::string& text) {
        engine::java::JavaClass::Find("com.orvel.tomeva.test.FixtureScript").CallStatic("sendFromThread", {node, method, text});
    }
};

}  // namespace sdk_test
