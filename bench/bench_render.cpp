// Drawing the launcher in software against the floor of any frame, in the same run.
//   BM_LauncherFrame: UiRenderer::Render of the boot scene's launcher at 1280x720 during the
//     download (backdrop, title, bar, texts: the frame the player shows 30 times a second).
//   BM_ClearAndCopyFrame (baseline): clearing a 1280x720 frame and copying it once, which every
//     frame costs whatever it shows (the window's upload is such a copy).
// Goal: a launcher frame well inside the 33 ms of a frame at 30 fps, on one core; the ratio to
// the baseline says how much drawing costs over touching the pixels.
#include <benchmark/benchmark.h>

#include <any>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Image.h"
#include "engine/render/Canvas.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/UiScaler.h"
#include "framework/boot/BootScene.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "framework/boot/ProgressConst.h"
#include "framework/events/EventDispatcher.h"

namespace {

void BM_LauncherFrame(benchmark::State& state) {
    using namespace framework;
    engine::FrameLoop::ResetWorld();
    engine::Screen::SetSize(1280, 720);
    BootScene scene = BuildBootScene();
    scene.main->SetEnabled(false);
    scene.launcher->GetNode().SetActive(true);
    EventDispatcher::Dispatch(ProgressConst::UPDATE_VERSION_DESC, std::string("1.1.0"));
    EventDispatcher::Dispatch(ProgressConst::UPDATE_LAUNCHER_DESC, LauncherProgress::UpdateBundles, std::string("45.67%"));
    for (int i = 0; i < 30; ++i) engine::FrameLoop::Step(1.0 / 30);
    engine::UiRenderer renderer;
    engine::Texture2D frame;
    renderer.Render(frame);  // glyphs rasterised once, as after the first frame
    for (auto _ : state) {
        renderer.Render(frame);
        benchmark::DoNotOptimize(frame.pixels().data());
    }
    engine::FrameLoop::ResetWorld();
}
BENCHMARK(BM_LauncherFrame)->Unit(benchmark::kMillisecond);

void BM_ClearAndCopyFrame(benchmark::State& state) {
    engine::Texture2D frame(1280, 720);
    std::vector<std::uint8_t> upload(frame.pixels().size());
    engine::Canvas canvas(frame);
    for (auto _ : state) {
        canvas.Clear({0, 0, 0, 1});
        std::copy(frame.pixels().begin(), frame.pixels().end(), upload.begin());
        benchmark::DoNotOptimize(upload.data());
    }
}
BENCHMARK(BM_ClearAndCopyFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
