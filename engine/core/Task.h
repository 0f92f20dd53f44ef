#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <functional>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "engine/Export.h"
#include "engine/core/Component.h"

namespace engine {

template <class T = void>
class Task;

namespace detail {

// One started routine (a root task and everything it awaits). Owned by the routine registry.
struct RoutineState {
    std::uint64_t id = 0;
    std::coroutine_handle<> root;
    bool running = false;        // executing right now (not suspended on something outside)
    bool stopRequested = false;  // asked to stop while running; taken down at its next suspension
};

// Registry entry points (Coroutines.cpp).
TOMEVA_API RoutineState* NewRoutine(std::coroutine_handle<> root, Component* host);
TOMEVA_API void RoutineFinished(RoutineState* state, std::exception_ptr error);
TOMEVA_API void RoutineStopAtSuspension(RoutineState* state);
TOMEVA_API void StopRoutinesHostedBy(const Component* host);
TOMEVA_API std::size_t CountRoutinesHostedBy(const Component* host);
TOMEVA_API void StopAllRoutines();

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

template <class A>
decltype(auto) GetAwaiter(A&& a) {
    if constexpr (requires { std::forward<A>(a).operator co_await(); })
        return std::forward<A>(a).operator co_await();
    else if constexpr (requires { operator co_await(std::forward<A>(a)); })
        return operator co_await(std::forward<A>(a));
    else
        return std::forward<A>(a);
}

// Wraps an awaiter of something outside the routine (a wait, a web request): marks the routine
// as not running while it waits, and honours a stop that was asked for while it ran.
template <class Inner>
struct ForeignAwaiter {
    Inner inner;
    RoutineState* routine;

    // `routine` is null for a Task awaited from a coroutine of another kind: it then runs as
    // part of no routine, and the wait is passed through as it is.
    bool await_ready() { return !(routine && routine->stopRequested) && inner.await_ready(); }
    template <class P>
    auto await_suspend(std::coroutine_handle<P> h) {
        using R = decltype(inner.await_suspend(h));
        if (routine && routine->stopRequested) {
            RoutineStopAtSuspension(routine);
            if constexpr (std::is_same_v<R, void>) return;
            else if constexpr (std::is_same_v<R, bool>) return true;
            else return std::coroutine_handle<>(std::noop_coroutine());
        } else {
            if (routine) routine->running = false;
            return inner.await_suspend(h);
        }
    }
    decltype(auto) await_resume() {
        if (routine) routine->running = true;
        return inner.await_resume();
    }
};

// The frame most recently allocated on this thread, so that a promise can tell whether its
// coroutine's first parameter lives in its own frame (a copy) or outside it (a reference).
struct FrameSpan {
    const char* begin = nullptr;
    std::size_t size = 0;
};
inline thread_local FrameSpan t_lastFrame;

// Whether the compiler hands a lambda's closure to the promise constructor (a lambda's call
// operator is a member function, so its object comes first). g++ does; clang (19 too) passes only
// the declared parameters, so there a called lambda temporary's routine cannot be told apart.
#if defined(__clang__)
inline constexpr bool kPromiseSeesClosures = false;
#else
inline constexpr bool kPromiseSeesClosures = true;
#endif

// A lambda closure with captures: a callable class without copy assignment (closure types with
// captures have none). Components are excluded: their routines stop when they die.
template <class S>
concept CapturingClosure = std::is_class_v<S> && !std::is_empty_v<S> && !std::is_copy_assignable_v<S> &&
                           !std::is_base_of_v<Object, S> && requires { &S::operator(); };

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;
    RoutineState* routine = nullptr;
    // The coroutine is a capturing lambda whose closure lives outside the frame: its captures die
    // with the closure, which for a temporary is the end of the statement that called it.
    bool borrowsClosure = false;

    static void* operator new(std::size_t size) {
        void* frame = ::operator new(size);
        t_lastFrame = {static_cast<const char*>(frame), size};
        return frame;
    }
    static void operator delete(void* frame) noexcept { ::operator delete(frame); }

    // Given the coroutine's parameters; for a lambda the first is the closure itself.
    template <class Self>
    void NoteFirstParameter(Self& self) {
        if constexpr (CapturingClosure<std::remove_cv_t<Self>>) {
            const char* at = reinterpret_cast<const char*>(std::addressof(self));
            const FrameSpan frame = t_lastFrame;
            borrowsClosure = !(at >= frame.begin && at < frame.begin + frame.size);
        }
    }

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            PromiseBase& p = h.promise();
            if (p.continuation) return p.continuation;
            // The root of a routine: it ends here and its frame is freed.
            RoutineState* state = p.routine;
            std::exception_ptr error = p.exception;
            h.destroy();
            RoutineFinished(state, error);
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }

    template <class A>
    decltype(auto) await_transform(A&& a) {
        if constexpr (IsTask<std::remove_cvref_t<A>>::value) {
            return std::forward<A>(a).AwaitFrom(routine);
        } else {
            using Inner = std::remove_cvref_t<decltype(GetAwaiter(std::forward<A>(a)))>;
            return ForeignAwaiter<Inner>{GetAwaiter(std::forward<A>(a)), routine};
        }
    }
};

template <class T>
struct Promise : PromiseBase {
    Promise() = default;
    template <class Self, class... Rest>
    explicit Promise(Self& self, Rest&...) {
        NoteFirstParameter(self);
    }
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct Promise<void> : PromiseBase {
    Promise() = default;
    template <class Self, class... Rest>
    explicit Promise(Self& self, Rest&...) {
        NoteFirstParameter(self);
    }
    Task<void> get_return_object();
    void return_void() {}
};

}  // namespace detail

// A lazy coroutine: it starts when awaited (or when started with Spawn / StartCoroutine) and
// resumes only on the main thread's frame loop. An exception inside it reaches its awaiter; a
// started routine that ends with an exception writes it to the error log. Destroying a Task that
// has not finished destroys its frame and everything it awaits.
template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            Reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Task() { Reset(); }

    bool valid() const { return static_cast<bool>(h_); }

    struct Awaiter {
        Handle h;
        bool await_ready() const noexcept { return !h || h.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
            h.promise().continuation = parent;
            return h;
        }
        T await_resume() {
            if (!h) throw std::logic_error("awaited an empty Task");
            auto& p = h.promise();
            if (p.exception) std::rethrow_exception(p.exception);
            if constexpr (!std::is_void_v<T>) return std::move(*p.value);
        }
    };

    // Used by the awaiting routine: the child runs as part of the same routine.
    Awaiter AwaitFrom(detail::RoutineState* routine) && {
        if (h_) h_.promise().routine = routine;
        return Awaiter{h_};
    }
    // Awaiting from a coroutine of another kind (not a Task).
    Awaiter operator co_await() && { return Awaiter{h_}; }

    // Gives up ownership of the frame (the routine registry takes it).
    Handle Release() { return std::exchange(h_, {}); }

    // Made by calling a capturing lambda that lives outside the routine (a temporary): safe to
    // await at once, but not to start as a routine, which outlives the closure.
    bool BorrowsClosure() const { return h_ && h_.promise().borrowsClosure; }

private:
    void Reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    Handle h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// Starts a routine that nobody awaits, hosted by `host` when given (it stops with the host).
// Runs synchronously up to its first wait. Returns its handle, or none when it already ended.
// Never pass a task made by calling a capturing lambda temporary, `Spawn([s]() -> Task<void> {...}())`:
// its captures die at the end of the statement, before it resumes. Pass the lambda itself (the
// overload below keeps it alive). Where the compiler shows the closure to the promise (g++) such a
// task is refused with an error line; clang cannot tell it apart, and the sanitizer build catches it.
TOMEVA_API Coroutine Spawn(Task<void> task, Component* host = nullptr);

template <class T>
struct TaskResult {};
template <class T>
struct TaskResult<Task<T>> {
    using type = T;
};
// A callable that returns a Task when called with no arguments: a lambda coroutine.
template <class F>
concept RoutineFactory = std::is_invocable_v<std::decay_t<F>&> &&
                         detail::IsTask<std::invoke_result_t<std::decay_t<F>&>>::value;

namespace detail {
TOMEVA_API void LogClosureRefused(const char* where);

// Keeps the callable in this frame for as long as the routine it makes runs.
template <class F>
Task<typename TaskResult<std::invoke_result_t<F&>>::type> RunOwned(F callable) {
    if constexpr (std::is_void_v<typename TaskResult<std::invoke_result_t<F&>>::type>) {
        co_await callable();
    } else {
        auto value = co_await callable();
        co_return value;
    }
}
}  // namespace detail

// Starts the routine that `factory()` makes, keeping the callable (and so a lambda's captures)
// alive inside the routine until it ends: Spawn([s]() -> Task<void> { co_await NextFrame{}; use(s); }).
template <RoutineFactory F>
Coroutine Spawn(F&& factory, Component* host = nullptr) {
    static_assert(std::is_same_v<std::invoke_result_t<std::decay_t<F>&>, Task<void>>,
                  "a started routine returns Task<void>; use SpawnWithResult for a value");
    return Spawn(detail::RunOwned(std::decay_t<F>(std::forward<F>(factory))), host);
}

template <class F>
    requires std::is_invocable_v<std::decay_t<F>&>
Coroutine Component::StartCoroutine(F&& factory) {
    static_assert(std::is_same_v<std::invoke_result_t<std::decay_t<F>&>, Task<void>>,
                  "StartCoroutine takes a Task<void>, or a callable that returns one");
    return StartCoroutine(detail::RunOwned(std::decay_t<F>(std::forward<F>(factory))));
}
// Stops a started routine: its frame and everything it awaits are destroyed (their waits are
// cancelled). A routine that stops itself is taken down at its next wait.
TOMEVA_API void StopRoutine(Coroutine routine);
TOMEVA_API bool IsRoutineRunning(Coroutine routine);
TOMEVA_API std::size_t LiveRoutineCount();

// The outcome of a task started with SpawnWithResult, for code that is not a coroutine.
template <class T>
struct TaskOutcome {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
};

namespace detail {
template <class T>
Task<void> CaptureOutcome(Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = true;
        } else {
            out->value = co_await std::move(task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
}  // namespace detail

template <class T>
std::shared_ptr<TaskOutcome<T>> SpawnWithResult(Task<T> task, Component* host = nullptr) {
    auto out = std::make_shared<TaskOutcome<T>>();
    if (task.BorrowsClosure()) {
        detail::LogClosureRefused("SpawnWithResult");
        out->done = true;
        out->error = std::make_exception_ptr(std::logic_error("a routine made from a lambda temporary was refused"));
        return out;
    }
    Spawn(detail::CaptureOutcome<T>(std::move(task), out), host);
    return out;
}

// The same for a lambda coroutine, which the routine keeps alive until it ends.
template <RoutineFactory F>
auto SpawnWithResult(F&& factory, Component* host = nullptr) {
    return SpawnWithResult(detail::RunOwned(std::decay_t<F>(std::forward<F>(factory))), host);
}

}  // namespace engine

// The waits (NextFrame, WaitForSeconds, WaitForSecondsRealtime, WaitUntil).
#include "engine/core/Waits.h"
