#include "framework/boot/BootScene.h"

#include "engine/core/LogViewer.h"
#include "engine/core/Node.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiScaler.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "framework/sdk/SdkManager.h"
#include "framework/ui/UiManager.h"

namespace framework {

namespace {

using engine::Node;
using engine::Vector2;

// A UI node: a child with a rect placement at `position` (from its parent's centre) and `size`.
Node* UiNode(const char* name, Node* parent, Vector2 position = {0, 0}, Vector2 size = {0, 0}) {
    Node* node = Node::Create(name, parent);
    auto* rect = node->AddComponent<engine::RectPlacement>();
    rect->SetAnchoredPosition(position);
    rect->SetSizeDelta(size);
    return node;
}

engine::Text* Label(const char* name, Node* parent, Vector2 position, Vector2 size, int fontSize) {
    auto* text = UiNode(name, parent, position, size)->AddComponent<engine::Text>();
    text->SetFontSize(fontSize);
    text->SetAlignment(engine::TextAnchor::MiddleCenter);
    return text;
}

engine::Image* Bar(Node* parent, Vector2 position, Vector2 size) {
    auto* fill = UiNode("fillAmount", parent, position, size)->AddComponent<engine::Image>();
    fill->SetType(engine::Image::Type::Filled);
    fill->SetFillMethod(engine::Image::FillMethod::Horizontal);
    fill->SetFillAmount(0);
    return fill;
}

}  // namespace

BootScene BuildBootScene() {
    BootScene scene;

    Node* boot = Node::Create("Main");
    Node::Create("LogViewer", boot)->AddComponent<engine::LogViewer>();
    Node::Create("mapNode", boot);
    Node::Create("EventSystem", boot)->AddComponent<engine::EventSystem>();
    scene.main = boot->AddComponent<Main>();

    Node* root = Node::Create("UIRoot");
    root->AddComponent<engine::RectPlacement>()->SetSizeDelta({1280, 720});
    auto* scaler = root->AddComponent<engine::UiScaler>();
    scaler->SetScaleMode(engine::UiScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({1280, 720});
    UiNode("Normal", root, {0, 0}, {1280, 720});
    Node* loading = UiNode("Loading", root, {0, 0}, {1280, 720});
    UiNode("Dialog", root, {0, 0}, {1280, 720});
    Node* top = UiNode("Top", root, {0, 0}, {1280, 720});

    Node* window = UiNode("window_launcher", loading, {0, 0}, {1280, 720});
    window->SetActive(false);
    Label("tips", window, {0, -250}, {900, 40}, 24);
    Label("version", window, {540, -330}, {200, 30}, 18);
    Node* slider = UiNode("Slider", window, {0, -300}, {900, 24});
    Bar(slider, {0, 0}, {900, 24});
    Label("percent", slider, {0, 0}, {120, 24}, 18);
    Node* tip = UiNode("TipPanel", window, {0, 0}, {1280, 720});
    Node* bottom = UiNode("btBottom", UiNode("box", tip, {0, 0}, {700, 360}), {0, -60}, {700, 240});
    Label("TextContent", bottom, {0, 60}, {640, 120}, 24);
    Label("Text", UiNode("TipButton", bottom, {0, -60}, {240, 64}), {0, 0}, {240, 64}, 24)->SetText("OK");
    bottom->Find("TipButton")->AddComponent<engine::Button>();
    Node* progress = UiNode("progress", bottom, {0, -60}, {600, 24});
    Bar(progress, {0, 0}, {600, 24});
    Label("percent", progress, {0, 0}, {120, 24}, 18);
    tip->SetActive(false);
    scene.launcher = window->AddComponent<Launcher>();

    scene.error = Label("ErrorLine", top, {0, 0}, {1200, 600}, 18);
    scene.error->GetNode().SetActive(false);
    scene.main->SetErrorLine(scene.error);

    scene.ui = root->AddComponent<UiManager>();

    // The app's plugin bridge, which the launcher's tip button calls.
    Node::Create("SdkManager")->AddComponent<SdkManager>();
    return scene;
}

}  // namespace framework
