// Drawing the launcher in software against the floor of any frame, in the same run.
//   BM_LauncherFrame: UiRenderer::Render of the boot scene's launcher at 1280x720 during the
//     download (backdrop, title, bar, texts), drawn whole every time.
//   BM_LauncherFrameUnchanged: the same frame drawn again with nothing changed (what most frames
//     of a waiting player are). Goal: at most 0.1x a whole frame.
//   BM_LauncherFrameBarMoved: the bar and its percentage changed, nothing else. Goal: at most
//     0.3x a whole frame.
//   BM_ClearAndCopyFrame (baseline): clearing a 1280x720 frame and copying it once, which every
//     frame drawn whole costs whatever it shows (the window's upload is such a copy).
#include <benchmark/benchmark.h>

#include <any>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Image.h"
#include "engine/render/Canvas.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiScaler.h"
#include "framework/boot/BootScene.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "framework/boot/ProgressConst.h"
#include "framework/events/EventDispatcher.h"

namespace {

// 0: drawn whole every time; 1: nothing changed; 2: the bar and its percentage moved.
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
    const int mode = static_cast<int>(state.range(0));
    engine::Image* bar = scene.launcher->slider();
    engine::Text* percent = scene.launcher->precent();
    int step = 0;
    for (auto _ : state) {
        if (mode == 0) renderer.Invalidate();
        if (mode == 2) {
            ++step;
            bar->SetFillAmount(0.3f + 0.001f * static_cast<float>(step % 200));
            percent->SetText(std::to_string(30 + step % 200) + "%");
        }
        benchmark::DoNotOptimize(renderer.Render(frame));
        benchmark::DoNotOptimize(std::as_const(frame).pixels().data());
    }
    state.counters["redrawn"] = renderer.lastFrame().redrawn;
    engine::FrameLoop::ResetWorld();
}
BENCHMARK(BM_LauncherFrame)->ArgName("whole0_unchanged1_bar2")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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
