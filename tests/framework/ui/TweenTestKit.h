#pragma once
// Shared by the tween component tests: a fixture that starts each test from an empty world with
// no tweens, frame ticks, and a recorder for the components' state events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/tween/Tween.h"
#include "engine/ui/RectPlacement.h"
#include "framework/ui/TweenBase.h"

namespace tween_test {

class TweenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine::FrameLoop::ResetWorld();
        engine::Tweens::KillAll();
    }
    void TearDown() override {
        engine::Tweens::KillAll();
        engine::FrameLoop::ResetWorld();
    }
    static void Frames(int n, double step = 0.1) {
        for (int i = 0; i < n; ++i) engine::FrameLoop::Step(step);
    }
    // A UI node: a node with a rect placement, under `parent` when given.
    static engine::Node* UiNode(const std::string& name, engine::Node* parent = nullptr) {
        engine::Node* n = engine::Node::Create(name, parent);
        n->AddComponent<engine::RectPlacement>();
        return n;
    }
};

// Records a tween component's state events as "start+", "complete-", "step+", "kill+" and so on.
struct StateLog {
    std::vector<std::string> lines;
    void Attach(framework::TweenBase& t) {
        t.onStart.AddListener([this](bool f) { lines.push_back(std::string("start") + (f ? "+" : "-")); });
        t.onComplete.AddListener([this](bool f) { lines.push_back(std::string("complete") + (f ? "+" : "-")); });
        t.onStepComplete.AddListener([this](bool f) { lines.push_back(std::string("step") + (f ? "+" : "-")); });
        t.onKill.AddListener([this](bool r) { lines.push_back(std::string("kill") + (r ? "+" : "-")); });
    }
};

inline ::testing::AssertionResult Near(const engine::Vector3& a, const engine::Vector3& b, float tol = 1e-3f) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}
inline ::testing::AssertionResult Near(const engine::Vector2& a, const engine::Vector2& b, float tol = 1e-3f) {
    return Near(engine::Vector3{a.x, a.y, 0}, engine::Vector3{b.x, b.y, 0}, tol);
}

}  // namespace tween_test
