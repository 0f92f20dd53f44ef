#include "tests/support/UiTestKit.h"

#include "engine/core/Scene.h"

namespace testing_support {

engine::RectPlacement* AddRect(engine::Node* parent, const std::string& name, float x, float y, float w, float h) {
    engine::Node* n = engine::Node::Create(name, parent);
    auto* r = n->AddComponent<engine::RectPlacement>();
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetSizeDelta({w, h});
    r->SetAnchoredPosition({x, y});
    return r;
}

UiWorld::UiWorld(int w, int h) {
    engine::FrameLoop::ResetWorld();
    engine::InputFeed::Clear();
    engine::Time::SetTimeScale(1);
    engine::Screen::SetSize(w, h);
    root_ = engine::Node::Create("UIRoot");
    root_->AddComponent<engine::RectPlacement>();
    auto* scaler = root_->AddComponent<engine::UiScaler>();
    scaler->SetScaleMode(engine::UiScaler::ScaleMode::ConstantPixelSize);
    scaler->Apply();
    // The root's rectangle is centred on its pivot; children placed from its lower-left corner
    // by AddRect land at screen pixel (x, y) because the root sits at the screen's centre.
    engine::Node* es = engine::Node::Create("EventSystem");
    events_ = es->AddComponent<engine::EventSystem>();
}

UiWorld::~UiWorld() {
    engine::InputFeed::Clear();
    engine::Time::SetTimeScale(1);
    engine::FrameLoop::ResetWorld();
}

void UiWorld::Mouse(float x, float y, bool pressed, double step) {
    engine::InputFeed::SetPointer(engine::InputFeed::kMouse, {x, y}, pressed);
    engine::FrameLoop::Step(step);
}

void UiWorld::DragMouse(float x0, float y0, float x1, float y1, int frames) {
    for (int i = 1; i <= frames; ++i) {
        float k = static_cast<float>(i) / frames;
        Mouse(x0 + (x1 - x0) * k, y0 + (y1 - y0) * k, true);
    }
}

}  // namespace testing_support
