// The launcher screen as the player draws it: rendered in software from the real boot scene and
// compared with reference pictures kept beside this test.
#include <gtest/gtest.h>

#include <any>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/FrameLoop.h"
#include "engine/core/Image.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiScaler.h"
#include "framework/boot/BootScene.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "framework/boot/ProgressConst.h"
#include "framework/events/EventDispatcher.h"
#include "framework/ui/UiManager.h"

using namespace framework;
using P = LauncherProgress;
namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(TOMEVA_SOURCE_DIR) / "tests/framework/boot/data";

std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How far two pictures of the same size are apart: pixels with a channel off by more than the
// tolerance.
int PixelsOff(const engine::Texture2D& a, const engine::Texture2D& b, int tolerance) {
    int off = 0;
    for (std::size_t i = 0; i < a.pixels().size(); i += 4)
        for (int ch = 0; ch < 4; ++ch)
            if (std::abs(a.pixels()[i + ch] - b.pixels()[i + ch]) > tolerance) {
                ++off;
                break;
            }
    return off;
}

// The boot scene at the reference resolution with its launcher shown, the boot controller held back.
class LauncherScreenTest : public ::testing::Test {
protected:
    BootScene scene;
    engine::UiRenderer renderer;
    engine::Texture2D frame;

    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        engine::Screen::SetSize(1280, 720);
        scene = BuildBootScene();
        scene.main->SetEnabled(false);
        scene.launcher->GetNode().SetActive(true);
        scene.main->GetNode().Find("LogViewer")->SetActive(false);  // as a production build has it
        ASSERT_NE(renderer.font(), nullptr) << "no CJK font (scripts/setup.sh installs fonts-wqy-microhei)";
    }
    void TearDown() override { engine::FrameLoop::ResetWorld(); }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::FrameLoop::Step(1.0 / 30);
    }
    void Render() {
        Frames(1);
        renderer.Render(frame);
    }
    // Compares the frame with data/<name>.png. TOMEVA_WRITE_REFERENCE=1 writes the frame there
    // instead (look at it before committing it).
    void ExpectLooksLike(const std::string& name) {
        const fs::path reference = kData / (name + ".png");
        if (std::getenv("TOMEVA_WRITE_REFERENCE")) {
            ASSERT_TRUE(engine::UiRenderer::SavePng(frame, reference.string()));
            GTEST_SKIP() << "wrote " << reference;
        }
        std::shared_ptr<engine::Texture2D> expected = engine::LoadImage(ReadBytes(reference));
        ASSERT_NE(expected, nullptr) << reference;
        ASSERT_EQ(expected->width(), frame.width());
        ASSERT_EQ(expected->height(), frame.height());
        // Small differences in glyph edges are fine; a moved bar, a missing text or a wrong
        // colour changes thousands of pixels.
        int off = PixelsOff(*expected, frame, 8);
        EXPECT_LE(off, 200) << name << ": " << off << " pixels differ (the frame is in "
                            << (fs::temp_directory_path() / (name + ".actual.png")) << ")";
        if (off > 200) engine::UiRenderer::SavePng(frame, (fs::temp_directory_path() / (name + ".actual.png")).string());
    }
};

TEST_F(LauncherScreenTest, DownloadAtUpdateBundlesMatchesItsReference) {
    EventDispatcher::Dispatch(ProgressConst::UPDATE_VERSION_DESC, std::string("1.1.0"));
    for (P p : {P::GetVersion, P::GetCatalog}) {
        EventDispatcher::Dispatch(ProgressConst::UPDATE_LAUNCHER_DESC, p);
        Frames(3);
    }
    for (int i = 0; i < 20; ++i) {  // once per frame, as the download reports
        EventDispatcher::Dispatch(ProgressConst::UPDATE_LAUNCHER_DESC, P::UpdateBundles, std::string("45.67%"));
        Frames(1);
    }
    ASSERT_EQ(scene.launcher->desc()->text(), "开始更新资源...: 45.67%");
    Render();
    EXPECT_EQ(renderer.lastFrame().missingGlyphs, 0);
    ExpectLooksLike("launcher_UpdateBundles");
}

TEST_F(LauncherScreenTest, TipPanelShowsTheWholeChineseTip) {
    EventDispatcher::Dispatch(ProgressConst::UPDATE_VERSION_DESC, std::string("1.1.0"));
    EventDispatcher::Dispatch(ProgressConst::UPDATE_LAUNCHER_DESC, P::GetVersion);
    EventDispatcher::Dispatch(ProgressConst::UPDATE_TIP_DESC, ProgressConst::desc[1], false);
    ASSERT_EQ(scene.launcher->tipDesc()->text(), "获取版本文件失败,请检查网络然后重试");
    Render();
    // Every character of every text on the screen has a glyph in the font, the tip's included.
    EXPECT_EQ(renderer.lastFrame().missingGlyphs, 0);
    ExpectLooksLike("launcher_tip1");
}

}  // namespace
