#pragma once
#include <algorithm>
#include <vector>

#include "engine/core/Delegate.h"

namespace engine {

// An event a scene can wire up: persistent listeners (as a scene sets them) and run-time
// listeners (added by code). RemoveAllListeners removes the run-time ones only. Invoke calls the
// persistent listeners first, then the run-time ones, each list as it was when Invoke began.
template <class... Args>
class Event {
public:
    using Listener = Delegate<void(Args...)>;

    void AddListener(Listener listener) {
        if (listener) runtime_.push_back(std::move(listener));
    }
    // Removes the first run-time listener equal to `listener`.
    void RemoveListener(const Listener& listener) {
        auto it = std::find(runtime_.begin(), runtime_.end(), listener);
        if (it != runtime_.end()) runtime_.erase(it);
    }
    void RemoveAllListeners() { runtime_.clear(); }
    void AddPersistentListener(Listener listener) {
        if (listener) persistent_.push_back(std::move(listener));
    }
    std::size_t ListenerCount() const { return persistent_.size() + runtime_.size(); }

    void Invoke(Args... args) const {
        if (persistent_.empty() && runtime_.empty()) return;
        // Copies: a listener may add or remove listeners, or destroy the event's owner.
        std::vector<Listener> calls(persistent_);
        calls.insert(calls.end(), runtime_.begin(), runtime_.end());
        for (const auto& l : calls) l(args...);
    }

private:
    std::vector<Listener> persistent_;
    std::vector<Listener> runtime_;
};

}  // namespace engine
