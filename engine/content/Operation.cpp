/*
 * Completes content operations and wakes the coroutines awaiting them. A suspended awaiter puts
 * itself in the shared state's list; Finish empties that list, resuming each in turn, and an
 * awaiter destroyed earlier takes itself out. BlockUntilDone instead pumps web requests until the
 * operation ends.
 */
#include "engine/content/Operation.h"

#include <algorithm>

#include "engine/net/WebRequest.h"

namespace engine::content {

const char* StatusName(OperationStatus status) {
    switch (status) {
        case OperationStatus::Succeeded: return "Succeeded";
        case OperationStatus::Failed: return "Failed";
        default: return "None";
    }
}

namespace detail {

OperationStateBase::~OperationStateBase() {
    for (auto* w : waiters_) w->registered_ = false;
}

void OperationStateBase::Finish(OperationStatus s, std::string err) {
    // The first outcome stands; later calls change nothing.
    if (done) return;
    done = true;
    status = s;
    error = std::move(err);
    progress = nullptr;
    // A resumed waiter may destroy other waiters (stopping their routines); each deregisters
    // itself, so take them one at a time from the front.
    while (!waiters_.empty()) {
        OperationAwaiterBase* w = waiters_.front();
        waiters_.erase(waiters_.begin());
        // Cleared before resuming, since the coroutine may destroy its awaiter; w must not be
        // touched afterwards.
        w->registered_ = false;
        w->handle_.resume();
    }
}

OperationAwaiterBase::~OperationAwaiterBase() {
    if (registered_ && state_) {
        auto& ws = state_->waiters_;
        ws.erase(std::remove(ws.begin(), ws.end(), this), ws.end());
    }
}

void OperationAwaiterBase::await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    registered_ = true;
    state_->waiters_.push_back(this);
}

void BlockUntilDone(const OperationStateBase& state) {
    while (!state.done) {
        net::WebRequest::PollAll();
        // PollAll may have finished the operation, and waiting then would only delay the return.
        if (!state.done) net::WebRequest::WaitForActivity(5);
    }
}

}  // namespace detail
}  // namespace engine::content
