#pragma once
#include <cstdint>

#include "engine/Export.h"

namespace engine {

// Frame timing, read by everything that runs in a frame. The frame loop advances it.
class TOMEVA_API Time {
public:
    static double time();                 // game time since start, scaled
    static double unscaledTime();         // time since start, unscaled and never clamped
    static double realtimeSinceStartup(); // real time since start (tests: advanced by the steps)
    static float deltaTime();             // this frame's scaled step, at most maximumDeltaTime
    static float unscaledDeltaTime();     // this frame's real step (unscaled, never clamped)
    static float smoothDeltaTime();       // the scaled step smoothed over recent frames
    static float timeScale();
    static void SetTimeScale(float scale);  // negative is taken as 0
    static float maximumDeltaTime();      // a longer frame is counted as this long (game time)
    static void SetMaximumDeltaTime(float seconds);
    static std::uint64_t frameCount();

private:
    friend class FrameLoop;
    static void Advance(double realStep);
    static void Reset();
};

}  // namespace engine
