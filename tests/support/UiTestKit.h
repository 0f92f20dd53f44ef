#pragma once
#include <string>

#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/core/Time.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputFeed.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/UiScaler.h"

namespace testing_support {

// A UI node with a rect placement: anchored at the parent's lower-left corner, its lower-left
// corner at (x, y) of the parent's rectangle, w by h.
engine::RectPlacement* AddRect(engine::Node* parent, const std::string& name, float x, float y, float w, float h);

// A real UI scene: a root scaled 1:1 to a screen of w by h pixels (so screen pixels are UI
// units), and an enabled input event system. Pointer frames go through the InputFeed and a
// real frame tick.
class UiWorld {
public:
    explicit UiWorld(int w = 800, int h = 600);
    ~UiWorld();
    UiWorld(const UiWorld&) = delete;
    UiWorld& operator=(const UiWorld&) = delete;

    engine::Node* root() const { return root_; }
    engine::EventSystem* events() const { return events_; }

    // One frame with the mouse at (x, y), pressed or not.
    void Mouse(float x, float y, bool pressed, double step = 1.0 / 60);
    // Frames that move a pressed mouse from (x0, y0) to (x1, y1) in `frames` steps.
    void DragMouse(float x0, float y0, float x1, float y1, int frames);
    static void Frame(double step = 1.0 / 60) { engine::FrameLoop::Step(step); }

private:
    engine::Node* root_ = nullptr;
    engine::EventSystem* events_ = nullptr;
};

}  // namespace testing_support
