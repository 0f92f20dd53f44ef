#include "framework/boot/BootScene.h"

#include <cstdint>
#include <memory>

#include "engine/core/LogViewer.h"
#include "engine/core/Node.h"
#include "engine/sdk/PushSdk.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiScaler.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "framework/sdk/LocationSdkManager.h"
#include "framework/sdk/MobtechSdkManager.h"
#include "framework/sdk/SdkManager.h"
#include "framework/sdk/WechatManager.h"
#include "framework/ui/AudioManager.h"
#include "framework/ui/UiManager.h"

namespace framework {

namespace {

using engine::Node;
using engine::Vector2;

// The error line's band, in UI units from the screen's centre: from just below the launcher's
// subtitle (its lower edge at +10) down to just above the stage text (its upper edge at -230).
constexpr float kErrorTop = 0, kErrorHeight = 222;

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
    // Labels never take the pointer: the empty percentage over the tip's button would swallow
    // its clicks.
    text->SetRaycastTarget(false);
    return text;
}

engine::Image* Bar(Node* parent, Vector2 position, Vector2 size) {
    auto* fill = UiNode("fillAmount", parent, position, size)->AddComponent<engine::Image>();
    fill->SetType(engine::Image::Type::Filled);
    fill->SetFillMethod(engine::Image::FillMethod::Horizontal);
    fill->SetFillAmount(0);
    return fill;
}

// A texture that blends from `from` to `to` across its `length` pixels, along x or along y (top
// to bottom).
std::shared_ptr<engine::Sprite> Gradient(engine::Color from, engine::Color to, int length, bool vertical) {
    auto texture = std::make_shared<engine::Texture2D>(vertical ? 1 : length, vertical ? length : 1);
    auto& px = texture->pixels();
    for (int i = 0; i < length; ++i) {
        float t = length > 1 ? static_cast<float>(i) / (length - 1) : 0;
        const float c[4] = {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
                            from.a + (to.a - from.a) * t};
        for (int k = 0; k < 4; ++k) px[i * 4 + k] = static_cast<std::uint8_t>(c[k] * 255 + 0.5f);
    }
    texture->name = "gradient";
    return engine::Sprite::Create(texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())},
                                  {0.5f, 0.5f});
}

engine::Image* Backdrop(Node* node, engine::Color color, bool blocksInput = false) {
    auto* image = node->AddComponent<engine::Image>();
    image->SetColor(color);
    image->SetRaycastTarget(blocksInput);
    return image;
}

// The launcher's look: a dark backdrop with the game's title, a track under the bar, a dimmed
// modal box for the tip. Only colours and extra nodes; the nodes the launcher reads stay as built.
void StyleLauncher(Node* window) {
    Backdrop(window, engine::Color::White())->SetSprite(Gradient({0.13f, 0.2f, 0.36f, 1}, {0.03f, 0.05f, 0.1f, 1}, 256, true));
    engine::Text* title = Label("title", window, {0, 120}, {1000, 140}, 96);
    title->SetText("<b>TOMEVA</b>");
    title->SetColor({0.93f, 0.96f, 1, 1});
    engine::Text* subtitle = Label("subtitle", window, {0, 30}, {1000, 40}, 26);
    subtitle->SetText("<i>the long road home</i>");
    subtitle->SetColor({0.55f, 0.68f, 0.9f, 1});

    // Behind everything else of the screen (the tip panel is drawn last, over all of it).
    title->GetNode().SetSiblingIndex(0);
    subtitle->GetNode().SetSiblingIndex(1);
    auto* fill = window->Find("Slider/fillAmount")->GetComponent<engine::Image>();
    fill->SetSprite(Gradient({0.25f, 0.85f, 1, 1}, {0.2f, 0.45f, 1, 1}, 256, false));
    window->Find("tips")->GetComponent<engine::Text>()->SetColor({0.86f, 0.91f, 1, 1});
    auto* version = window->Find("version")->GetComponent<engine::Text>();
    version->SetAlignment(engine::TextAnchor::MiddleRight);
    version->rectPlacement()->SetAnchoredPosition({516, -330});  // clear of the screen's edge
    version->SetColor({0.6f, 0.66f, 0.78f, 1});

    Node* tip = window->Find("TipPanel");
    Backdrop(tip, {0, 0, 0, 0.62f}, true);  // the box is modal: the dim layer takes the pointer
    Node* box = tip->Find("box");
    Backdrop(box, {0.15f, 0.18f, 0.26f, 1});
    engine::Text* heading = Label("heading", box, {0, 140}, {640, 48}, 30);
    heading->SetText("<b>提示</b>");
    heading->SetColor({1, 0.85f, 0.45f, 1});
    Node* button = box->Find("btBottom/TipButton");
    auto* face = Backdrop(button, {0.22f, 0.56f, 1, 1}, true);
    button->GetComponent<engine::Button>()->SetTargetGraphic(face);
    window->Find("TipPanel/box/btBottom/progress/fillAmount")
        ->GetComponent<engine::Image>()
        ->SetSprite(Gradient({0.25f, 0.85f, 1, 1}, {0.2f, 0.45f, 1, 1}, 256, false));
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
    Backdrop(slider, {0.2f, 0.25f, 0.38f, 0.85f});  // the bar's track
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
    StyleLauncher(window);
    scene.launcher = window->AddComponent<Launcher>();

    // The error line fills the launcher's empty middle, between the subtitle and the stage text,
    // so that the launcher's texts and bar stay readable around it. A failure's call trace is
    // long: the lines that do not fit the band are left out on screen (the player prints the whole
    // text on its terminal).
    scene.error = Label("ErrorLine", top, {0, kErrorTop - kErrorHeight / 2}, {1200, kErrorHeight}, 18);
    scene.error->SetAlignment(engine::TextAnchor::UpperLeft);
    scene.error->SetVerticalOverflow(engine::VerticalWrapMode::Truncate);
    scene.error->SetColor({1, 0.62f, 0.56f, 1});
    scene.error->GetNode().SetActive(false);
    scene.main->SetErrorLine(scene.error);

    scene.ui = root->AddComponent<UiManager>();
    scene.audio = Node::Create("AudioManager")->AddComponent<AudioManager>();

    // The platform bridges: the app's plugin (which the launcher's tip button calls), WeChat
    // login, push and scene restore, location.
    Node::Create("SdkManager")->AddComponent<SdkManager>();
    Node::Create("WechatManager")->AddComponent<WechatManager>();
    Node* push = Node::Create("MobtechSdkManager");
    push->AddComponent<engine::sdk::InProcessPushSdk>();  // the desktop's push SDK
    push->AddComponent<MobtechSdkManager>();
    Node::Create("LocationSdkManager")->AddComponent<LocationSdkManager>();
    return scene;
}

}  // namespace framework
