#pragma once
#include <cstdint>

#include "engine/Export.h"

namespace engine {

// Frame timing, read by everything that runs in a frame. The frame loop advances it.
class TOMEVA_API Time {
public:
    static double time();                 // game time since start, scaled
    static double unscaledTime();         // game-loop time since start, unscaled
    static double realtimeSinceStartup(); // real time since start (tests: advanced by the steps)
    static float deltaTime();             // this frame's scaled step
    static float unscaledDeltaTime();     // this frame's unscaled step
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
