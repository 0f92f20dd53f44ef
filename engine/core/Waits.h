#pragma once
#include <coroutine>
#include <cstdint>
#include <functional>

#include "engine/Export.h"

namespace engine {

namespace detail {

enum class WaitKind { NextFrame, GameTime, RealTime, Until };

// The awaiter of every frame-loop wait. It registers with the scheduler when the routine
// suspends and deregisters when it is destroyed, so a routine stopped while waiting is never
// resumed.
class TOMEVA_API FrameWaiter {
public:
    FrameWaiter(WaitKind kind, double seconds, std::function<bool()> until = {});
    FrameWaiter(FrameWaiter&& other) noexcept;
    FrameWaiter(const FrameWaiter&) = delete;
    FrameWaiter& operator=(const FrameWaiter&) = delete;
    ~FrameWaiter();

    bool await_ready() const noexcept { return false; }  // even a zero wait lasts until the next frame
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() noexcept {}

private:
    friend class Scheduler;
    WaitKind kind_;
    double seconds_;
    std::function<bool()> until_;
    std::coroutine_handle<> handle_;
    double due_ = 0;
    std::uint64_t frame_ = 0;  // frame count when it started waiting
    std::uint64_t seq_ = 0;    // registration order; 0 while not registered
};

// Resumes the routines whose waits are over; the frame loop calls it once per frame.
class TOMEVA_API Scheduler {
public:
    static void ResumeDue();
    static std::size_t WaitingCount();

private:
    friend class FrameWaiter;
    static void Unregister(FrameWaiter* w);
};

}  // namespace detail

// Resumes on the next frame.
struct NextFrame {
    detail::FrameWaiter operator co_await() const { return {detail::WaitKind::NextFrame, 0}; }
};

// Waits this long in game time: it follows the time scale and stands still while it is 0. The
// routine resumes on the first frame at or after the moment.
struct WaitForSeconds {
    explicit WaitForSeconds(double s) : seconds(s) {}
    detail::FrameWaiter operator co_await() const { return {detail::WaitKind::GameTime, seconds}; }
    double seconds;
};

// Waits this long in real time, whatever the time scale.
struct WaitForSecondsRealtime {
    explicit WaitForSecondsRealtime(double s) : seconds(s) {}
    detail::FrameWaiter operator co_await() const { return {detail::WaitKind::RealTime, seconds}; }
    double seconds;
};

// Checks the condition once per frame and resumes on the first frame it holds.
struct WaitUntil {
    explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
    detail::FrameWaiter operator co_await() const { return {detail::WaitKind::Until, 0, condition}; }
    std::function<bool()> condition;
};

}  // namespace engine
