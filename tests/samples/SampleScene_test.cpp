// The sample game's scene as the player draws it: every field of its UI fits, every text has its
// glyphs, and its button takes the mouse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/content/SceneFile.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputFeed.h"
#include "engine/ui/UiScaler.h"
#include "tests/support/LogCapture.h"

namespace {

TEST(SampleScene, DrawsWholeAndItsButtonTakesAClick) {
    testing_support::LogCapture logs;
    engine::FrameLoop::ResetWorld();
    engine::InputFeed::Clear();
    engine::Screen::SetSize(1280, 720);
    std::ifstream in(std::filesystem::path(TOMEVA_SOURCE_DIR) / "samples/assets/SampleScene.scene");
    ASSERT_EQ(engine::content::LoadSceneDocument(nlohmann::json::parse(in), "SampleScene"), "");
    EXPECT_FALSE(logs.Contains("does not fit")) << "every field of the scene is read";
    engine::Node::Create("EventSystem")->AddComponent<engine::EventSystem>();
    int clicks = 0;
    engine::Node* start = engine::SceneManager::Find("GameUI/StartButton");
    ASSERT_NE(start, nullptr);
    start->GetComponent<engine::Button>()->onClick.AddListener([&] { ++clicks; });

    engine::FrameLoop::Step(1.0 / 30);
    engine::UiRenderer renderer;
    engine::Texture2D frame;
    renderer.Render(frame);
    EXPECT_EQ(renderer.lastFrame().texts, 5);
    EXPECT_EQ(renderer.lastFrame().missingGlyphs, 0);
    // The button sits 190 units below the middle of the screen, over its label.
    const std::uint8_t* p = &frame.pixels()[(static_cast<std::size_t>(360 + 190) * 1280 + 520) * 4];
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{0xe8, 0x80, 0x3a}));

    for (bool pressed : {false, true, false}) {  // a click in the label's middle
        engine::InputFeed::SetPointer(engine::InputFeed::kMouse, {640, 360 - 190}, pressed);
        engine::FrameLoop::Step(1.0 / 30);
    }
    EXPECT_EQ(clicks, 1);
    engine::InputFeed::Clear();
    engine::FrameLoop::ResetWorld();
}

}  // namespace
