#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/boot/LauncherBar.h"
#include "framework/boot/ProgressConst.h"

using namespace framework;

namespace {

using P = LauncherProgress;

TEST(ProgressConst, StagesTheirNamesAndTheTwelveTexts) {
    EXPECT_STREQ(ProgressConst::UPDATE_LAUNCHER_DESC, "UPDATE_LAUNCHER_DESC");
    EXPECT_STREQ(ProgressConst::UPDATE_VERSION_DESC, "UPDATE_VERSION_DESC");
    EXPECT_STREQ(ProgressConst::UPDATE_TIP_DESC, "UPDATE_TIP_DESC");
    EXPECT_STREQ(ProgressConst::DESTROY_LAUNCHER, "DESTROY_LAUNCHER");
    const char* texts[] = {"获取版本文件...", "获取版本文件失败,请检查网络然后重试",
                           "使用版本与目标版本不一致,请下载最新版本,此过程可能耗时较长,请耐心等待",
                           "开始获取catalog...", "Parcelkits初始化失败,请重新打开应用", "开始更新资源...", "资源更新完成",
                           "开始加载配置文件", "开始加载登录窗口", "开始链接服务器...", "开始自动登录...",
                           "开始加载角色与房间信息..."};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ProgressConst::desc[i], texts[i]) << i;
    EXPECT_EQ(LauncherProgressName(P::GetVersion), "GetVersion");
    EXPECT_EQ(LauncherProgressName(P::StartLoadScene), "StartLoadScene");
    EXPECT_EQ(LauncherProgressName(static_cast<P>(9)), "9");
}

// Each row: the previous stage, the new one, the fill it jumps to, the fill it tweens to.
TEST(LauncherBar, JumpAndTargetFillsOfEachStageChange) {
    struct Case {
        P last, stage;
        float immediate, target;
    };
    const Case cases[] = {
        {P::StartLoadScene, P::GetVersion, 0.0f, 0.125f},     // a fresh screen
        {P::GetVersion, P::GetCatalog, 0.125f, 0.25f},
        {P::GetCatalog, P::UpdateBundles, 0.25f, 0.375f},      // the download's first arrival tweens
        {P::UpdateBundles, P::UpdateBundles, 0.375f, 0.375f},  // later arrivals hold the bar
        {P::UpdateBundles, P::UpdateComplete, 0.5f, 0.5f},    // jumps to the new stage's target
        {P::UpdateComplete, P::LoadConfig, 0.5f, 0.625f},
        {P::LoadConfig, P::LoadLoginWindow, 1.0f, 1.0f},      // full at once
        {P::LoadLoginWindow, P::StartConnectIp, 0.75f, 0.875f},  // moves back from full
        {P::StartConnectIp, P::StartAutoLogin, 0.875f, 1.0f},
        {P::StartAutoLogin, P::StartLoadScene, 1.0f, 1.0f},
        {P::GetVersion, static_cast<P>(9), 1.0f, 1.0f},       // beyond the stages: kept within 0..1
        {P::GetVersion, static_cast<P>(-1), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(LauncherBar::ImmediateFill(c.last, c.stage), c.immediate)
            << LauncherProgressName(c.last) << " -> " << LauncherProgressName(c.stage);
        EXPECT_FLOAT_EQ(LauncherBar::TargetFill(c.stage), c.target) << LauncherProgressName(c.stage);
    }
}

TEST(LauncherBar, DescriptionsAndPercentTexts) {
    EXPECT_EQ(LauncherBar::Description(P::GetVersion, std::nullopt), "获取版本文件...");
    EXPECT_EQ(LauncherBar::Description(P::UpdateBundles, std::string("45.67%")), "开始更新资源...: 45.67%");
    EXPECT_EQ(LauncherBar::Description(P::UpdateBundles, std::nullopt), "开始更新资源...");
    EXPECT_EQ(LauncherBar::Description(P::GetCatalog, std::string("ignored")), "开始获取catalog...");
    EXPECT_EQ(LauncherBar::Description(P::StartLoadScene, std::nullopt), "开始加载角色与房间信息...");
    EXPECT_EQ(LauncherBar::Description(static_cast<P>(9), std::nullopt), "");
    EXPECT_EQ(LauncherBar::PercentText(0.0f), "0%");
    EXPECT_EQ(LauncherBar::PercentText(0.375f), "38%");
    EXPECT_EQ(LauncherBar::PercentText(1.0f), "100%");
}

}  // namespace
