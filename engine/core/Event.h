#pragma once
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/Delegate.h"

namespace engine {

// An event with listeners set in the scene (persistent) and listeners added at run time.
// Invoke calls the persistent ones first, then the run-time ones, each in the order added.
// Listeners may add or remove listeners while it runs; the change counts from the next Invoke.
template <class... Args>
class Event {
public:
    using Listener = Delegate<void(Args...)>;

    void AddListener(Listener listener) {
        if (listener) runtime_.push_back(std::move(listener));
    }
    // Removes the first run-time listener equal to `listener`.
    void RemoveListener(const Listener& listener) {
        for (auto it = runtime_.begin(); it != runtime_.end(); ++it)
            if (*it == listener) {
                runtime_.erase(it);
                return;
            }
    }
    // Removes the run-time listeners; the persistent ones stay.
    void RemoveAllListeners() { runtime_.clear(); }

    void AddPersistentListener(Listener listener) {
        if (listener) persistent_.push_back(std::move(listener));
    }
    // A persistent listener that runs `call` (whatever the event's arguments) while `target`
    // exists: the form a listener set in a scene takes.
    void AddPersistentListener(Object* target, std::function<void()> call) {
        if (!target || !call) return;
        persistent_.emplace_back(target, [call = std::move(call)](Args...) { call(); });
    }
    std::size_t GetPersistentEventCount() const { return persistent_.size(); }
    std::size_t GetRuntimeEventCount() const { return runtime_.size(); }

    void Invoke(Args... args) const {
        if (persistent_.empty() && runtime_.empty()) return;
        // A copy, so listeners may change the lists (or destroy this event's owner's peers).
        std::vector<Listener> calls;
        calls.reserve(persistent_.size() + runtime_.size());
        calls.insert(calls.end(), persistent_.begin(), persistent_.end());
        calls.insert(calls.end(), runtime_.begin(), runtime_.end());
        for (const Listener& call : calls) call(args...);
    }

private:
    std::vector<Listener> persistent_;
    std::vector<Listener> runtime_;
};

}  // namespace engine
