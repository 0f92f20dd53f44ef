#pragma once
#include <cstdint>
#include <functional>

#include "engine/Export.h"

namespace engine {

// Where a frame hook runs within a frame.
enum class FramePhase {
    BeforeUpdate,  // after time advanced, before Start/Update (web requests, input)
    AfterUpdate,   // after LateUpdate (tweens)
    EndOfFrame,    // after the destroys of the frame (drawing)
    BetweenFrames, // while Run waits for the next frame, each time it is woken (web request outcomes)
};

// The frame loop. One frame: advance time; BeforeUpdate hooks; Start of new components; Update;
// resume routines whose waits are over; LateUpdate; AfterUpdate hooks; deferred destroys;
// EndOfFrame hooks; the persisted settings' due changes are written (Settings::SaveIfDue).
class TOMEVA_API FrameLoop {
public:
    // Runs one frame whose real step is `realStep` seconds (deterministic; tests drive it).
    static void Step(double realStep);
    // Runs frames at the application's target frame rate until a quit is requested or `maxSeconds`
    // (when > 0) of real time have passed. Frames sleep to hold the rate.
    static void Run(double maxSeconds = 0);
    // Asks Run to return after the current frame.
    static void RequestStop();
    // Callable from any thread: cuts short Run's wait for the next frame to run the BetweenFrames
    // hooks at once on the main thread; the next frame still comes at its time. A result that
    // ends between frames so moves its waiting routine on without waiting for a frame, while the
    // frame rate (and so drawing and Update) stays as it is.
    static void Wake();

    static std::uint64_t AddHook(FramePhase phase, std::function<void()> hook);
    static void RemoveHook(std::uint64_t id);

    // Sends focus / pause changes to every live component (the platform layer calls these).
    // While paused, Run holds the frames unless Application::runInBackground() is set. Pausing
    // writes the persisted settings once the components have heard of it.
    static void SendApplicationFocus(bool focused);
    static void SendApplicationPause(bool paused);
    static bool IsPaused();

    // Back to a fresh process: destroys every node, stops every routine, resets time (tests).
    static void ResetWorld();
};

}  // namespace engine
