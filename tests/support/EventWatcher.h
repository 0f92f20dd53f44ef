#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "framework/events/EventDispatcher.h"

namespace testing_support {

// Records the events dispatched on the bus under the names it watches. Each hearing keeps a copy
// of the record (records go back to the pool after dispatch), so tests can read the sender and
// the parameters afterwards. The watcher removes its listeners when it goes away.
class EventWatcher {
public:
    struct Hearing {
        std::string event;         // the name it was dispatched under
        bool withRecord = false;   // false for a dispatch without a record
        framework::Event_ record;  // a copy: sender, name, params (GetParam works on it)
    };

    EventWatcher() = default;
    ~EventWatcher();
    EventWatcher(const EventWatcher&) = delete;
    EventWatcher& operator=(const EventWatcher&) = delete;

    // Listens under name through sender (null: hears sender-less records, like any static
    // listener; a dispatch without a record reaches it whatever the sender).
    void Watch(std::string_view name, framework::IEventDispatcher* sender = nullptr);
    // Stops listening under name (every sender).
    void Unwatch(std::string_view name);

    int Count(std::string_view name) const;
    bool Heard(std::string_view name) const { return Count(name) > 0; }
    // Every hearing in order, and just the event names in order.
    const std::vector<Hearing>& All() const { return heard_; }
    std::vector<std::string> Names() const;
    // The latest hearing of name, or null.
    const Hearing* Last(std::string_view name) const;
    void Clear() { heard_.clear(); }

private:
    struct Watched {
        std::string name;
        framework::NormalHandler handler;
    };
    std::vector<Watched> watched_;
    std::vector<Hearing> heard_;
};

}  // namespace testing_support
