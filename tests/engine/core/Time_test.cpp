#include <gtest/gtest.h>

#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"

using namespace engine;

namespace {

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override { FrameLoop::ResetWorld(); }
    void TearDown() override { FrameLoop::ResetWorld(); }
};

// The cap of a long frame applies to game time only; the real-time clocks report what passed.
TEST_F(TimeTest, OnlyGameTimeIsCappedAtTheMaximumStep) {
    struct Case {
        double step;
        float scale;
        float delta, unscaledDelta;
    } cases[] = {
        {0.1, 1, 0.1f, 0.1f},
        {1.0, 1, 1.0f / 3.0f, 1.0f},    // over the cap
        {1.0, 0.5f, 1.0f / 6.0f, 1.0f},  // the cap comes before the scale
        {5.0, 0, 0, 5.0f},              // paused game time still reports the real step
    };
    for (const Case& c : cases) {
        FrameLoop::ResetWorld();
        Time::SetTimeScale(c.scale);
        FrameLoop::Step(c.step);
        EXPECT_FLOAT_EQ(Time::deltaTime(), c.delta) << c.step << " x" << c.scale;
        EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), c.unscaledDelta) << c.step << " x" << c.scale;
        EXPECT_DOUBLE_EQ(Time::unscaledTime(), c.step) << c.step << " x" << c.scale;
        EXPECT_DOUBLE_EQ(Time::realtimeSinceStartup(), c.step) << c.step << " x" << c.scale;
        EXPECT_NEAR(Time::time(), c.delta, 1e-6) << c.step << " x" << c.scale;
    }
}

}  // namespace
