#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Export.h"

namespace engine::content {

enum class OperationStatus { None, Succeeded, Failed };
TOMEVA_API const char* StatusName(OperationStatus status);  // "None", "Succeeded", "Failed"

namespace detail {

class OperationAwaiterBase;

// What every content operation shares: done flag, status, error text, progress, and the
// coroutines waiting for it. Main thread only.
class TOMEVA_API OperationStateBase {
public:
    virtual ~OperationStateBase();
    bool done = false;
    OperationStatus status = OperationStatus::None;
    std::string error;
    std::exception_ptr thrown;         // the failure thrown inside the operation, when one was
    std::function<double()> progress;  // while running; 1 once done

    // Marks the operation done and resumes its waiters, in the order they came.
    void Finish(OperationStatus s, std::string err = {});

private:
    friend class OperationAwaiterBase;
    std::vector<OperationAwaiterBase*> waiters_;
};

// Deregisters when destroyed while suspended (its coroutine was stopped), so it is never resumed.
class TOMEVA_API OperationAwaiterBase {
public:
    explicit OperationAwaiterBase(std::shared_ptr<OperationStateBase> state) : state_(std::move(state)) {}
    OperationAwaiterBase(OperationAwaiterBase&& o) noexcept : state_(std::move(o.state_)) {}
    OperationAwaiterBase(const OperationAwaiterBase&) = delete;
    OperationAwaiterBase& operator=(const OperationAwaiterBase&) = delete;
    ~OperationAwaiterBase();
    bool await_ready() const noexcept { return !state_ || state_->done; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() noexcept {}

private:
    friend class OperationStateBase;
    std::shared_ptr<OperationStateBase> state_;
    std::coroutine_handle<> handle_;
    bool registered_ = false;
};

template <class T>
class OperationState : public OperationStateBase {
public:
    std::optional<T> result;
};

// Blocks the calling (main) thread, running the web requests, until the operation is done.
TOMEVA_API void BlockUntilDone(const OperationStateBase& state);

}  // namespace detail

// A handle to an asynchronous content operation. Copies share the operation. `co_await handle`
// waits for it; WaitForCompletion blocks. A default-constructed handle is invalid.
template <class T>
class Operation {
public:
    Operation() = default;
    explicit Operation(std::shared_ptr<detail::OperationState<T>> s) : state_(std::move(s)) {}

    bool IsValid() const { return static_cast<bool>(state_); }
    bool IsDone() const { return !state_ || state_->done; }
    OperationStatus Status() const { return state_ ? state_->status : OperationStatus::None; }
    const std::string& Error() const {
        static const std::string none;
        return state_ ? state_->error : none;
    }
    // The failure thrown inside the operation (it failed with its text as the error); none when
    // it succeeded or failed in the ordinary way.
    std::exception_ptr Thrown() const { return state_ ? state_->thrown : nullptr; }
    // 0 to 1 (downloads report bytes; other operations jump to 1 when done).
    double PercentComplete() const {
        if (!state_) return 0;
        if (state_->done) return 1;
        return state_->progress ? state_->progress() : 0;
    }
    // The result; empty until the operation succeeded (and for failed loads).
    const std::optional<T>& Result() const {
        static const std::optional<T> none;
        return state_ ? state_->result : none;
    }
    const T* operator->() const { return Result() ? &*Result() : nullptr; }

    void WaitForCompletion() const {
        if (state_) detail::BlockUntilDone(*state_);
    }
    detail::OperationAwaiterBase operator co_await() const { return detail::OperationAwaiterBase(state_); }

    // Gives up this handle's share of the operation and of its result.
    void Release() {
        state_.reset();
    }
    const std::shared_ptr<detail::OperationState<T>>& state() const { return state_; }

private:
    std::shared_ptr<detail::OperationState<T>> state_;
};

}  // namespace engine::content
