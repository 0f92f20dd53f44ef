/*
 * Records the events a test listens for, in the order they arrive. Watch registers a handler that
 * appends to heard_, and the queries read that list. The watcher's own address tags its handlers,
 * so the destructor can remove them all at once.
 */
#include "tests/support/EventWatcher.h"

namespace testing_support {

EventWatcher::~EventWatcher() { framework::EventDispatcher::RemoveAllListeners(static_cast<const void*>(this)); }

void EventWatcher::Watch(std::string_view name, framework::IEventDispatcher* sender) {
    std::string event(name);
    // The handler captures this watcher and its own copy of the name, since the caller's view may
    // not last. The event is copied because the pointer is followed only during the call.
    framework::NormalHandler handler(static_cast<const void*>(this), [this, event](framework::Event_* e) {
        Hearing heard;
        heard.event = event;
        heard.withRecord = e != nullptr;
        if (e) heard.record = *e;
        heard_.push_back(std::move(heard));
    });
    framework::EventDispatcher::AddListener(name, handler, sender);
    watched_.push_back({std::move(event), std::move(handler)});
}

// Stops listening, but what was already heard stays in the list.
void EventWatcher::Unwatch(std::string_view name) {
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (it->name == name) {
            framework::EventDispatcher::RemoveListener(name, it->handler);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
}

int EventWatcher::Count(std::string_view name) const {
    int n = 0;
    for (const Hearing& h : heard_) n += h.event == name;
    return n;
}

std::vector<std::string> EventWatcher::Names() const {
    std::vector<std::string> names;
    for (const Hearing& h : heard_) names.push_back(h.event);
    return names;
}

// Searches from the newest backwards; null when the event was not heard.
const EventWatcher::Hearing* EventWatcher::Last(std::string_view name) const {
    for (auto it = heard_.rbegin(); it != heard_.rend(); ++it)
        if (it->event == name) return &*it;
    return nullptr;
}

}  // namespace testing_support
