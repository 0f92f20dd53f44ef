#include <gtest/gtest.h>

#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "framework/boot/Main.h"

using namespace engine;
using namespace framework;

namespace {

class MainTest : public ::testing::Test {
protected:
    void SetUp() override { FrameLoop::ResetWorld(); }
    void TearDown() override {
        FrameLoop::ResetWorld();
        Main::remoteBundlePath = Main::defaultRemoteBundlePath;
    }
};

TEST(MainRemotePath, StripsTheLastSegmentUnlessItBelongsToTheScheme) {
    struct Case { const char* base; const char* expected; };
    const Case cases[] = {
        {"http://127.0.0.1:8080/bundles", "http://127.0.0.1:8080"},
        {"https://cdn.example/a/bundles", "https://cdn.example/a"},
        {"http://127.0.0.1:8090", "http://127.0.0.1:8090"},
        {"http://h/x", "http://h/x"},  // the last "/" is at 8: below 10
        {"", ""},
    };
    for (auto& c : cases) {
        Main::remoteBundlePath = c.base;
        EXPECT_EQ(Main::remotePath(), c.expected) << c.base;
    }
    Main::remoteBundlePath = Main::defaultRemoteBundlePath;
}

TEST_F(MainTest, ReportsOnlyPauseChangesAndRunsTheGameCallbacks) {
    Node* boot = Node::Create("Main");
    Main* main = boot->AddComponent<Main>();
    std::vector<bool> reports;
    main->onFocusChanged = [&](bool focused) { reports.push_back(focused); };
    FrameLoop::SendApplicationPause(true);
    FrameLoop::SendApplicationPause(true);
    FrameLoop::SendApplicationPause(false);
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
    int updates = 0, destroyed = 0;
    main->onUpdate = [&] { ++updates; };
    main->onDestroy = [&] { ++destroyed; };
    FrameLoop::Step(0.1);
    FrameLoop::Step(0.1);
    DestroyImmediate(boot);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Main::Instance(), nullptr);
}

}  // namespace
