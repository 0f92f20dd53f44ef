#include "engine/core/Time.h"

#include <algorithm>

namespace engine {
namespace {
struct Clock {
    double time = 0, unscaledTime = 0, realtime = 0;
    float delta = 0, unscaledDelta = 0, smoothDelta = 0;
    float scale = 1, maxDelta = 1.0f / 3.0f;
    std::uint64_t frames = 0;
};
Clock& C() {
    static Clock c;
    return c;
}
}  // namespace

double Time::time() { return C().time; }
double Time::unscaledTime() { return C().unscaledTime; }
double Time::realtimeSinceStartup() { return C().realtime; }
float Time::deltaTime() { return C().delta; }
float Time::unscaledDeltaTime() { return C().unscaledDelta; }
float Time::smoothDeltaTime() { return C().smoothDelta; }
float Time::timeScale() { return C().scale; }
void Time::SetTimeScale(float scale) { C().scale = std::max(0.0f, scale); }
float Time::maximumDeltaTime() { return C().maxDelta; }
void Time::SetMaximumDeltaTime(float seconds) { C().maxDelta = std::max(0.0001f, seconds); }
std::uint64_t Time::frameCount() { return C().frames; }

void Time::Advance(double realStep) {
    Clock& c = C();
    realStep = std::max(0.0, realStep);
    c.realtime += realStep;
    // Only game time is clamped, so that one long frame (a hitch, a load) does not throw the
    // game forward; real-time steps report the time that really passed.
    c.unscaledDelta = static_cast<float>(realStep);
    c.unscaledTime += realStep;
    c.delta = static_cast<float>(std::min<double>(realStep, c.maxDelta)) * c.scale;
    c.time += c.delta;
    // Exponential smoothing, seeded by the first frame.
    c.smoothDelta = c.frames == 0 ? c.delta : c.smoothDelta + (c.delta - c.smoothDelta) * 0.2f;
    ++c.frames;
}

void Time::Reset() { C() = Clock(); }

}  // namespace engine
