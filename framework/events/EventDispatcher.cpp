#include "framework/events/EventDispatcher.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace framework {

namespace {

// The registry and what keeps removed entries alive while dispatches run over them.
struct BusState {
    EventDispatcher::ListenerMap listeners;
    int dispatchDepth = 0;
    // Entries and whole lists taken out during a dispatch; freed when the outermost one returns.
    std::vector<std::unique_ptr<EventListener>> retiredEntries;
    std::vector<std::unique_ptr<EventDispatcher::ListenerList>> retiredLists;
};

// Lives to the end of the process.
BusState& Bus() {
    static BusState* state = new BusState();
    return *state;
}

// A removed entry may be running right now (a listener that removes itself), or a dispatch
// further up may still read it: keep it until no dispatch runs. Destroyed handlers may run
// arbitrary destructors, so they die only after the containers are consistent again.
void Retire(std::unique_ptr<EventListener> entry) {
    BusState& bus = Bus();
    if (bus.dispatchDepth > 0) bus.retiredEntries.push_back(std::move(entry));
}

void Retire(std::unique_ptr<EventDispatcher::ListenerList> list) {
    BusState& bus = Bus();
    if (bus.dispatchDepth > 0) bus.retiredLists.push_back(std::move(list));
}

// Counts a running dispatch, also when a listener throws.
class DispatchScope {
public:
    DispatchScope() : bus_(Bus()) { ++bus_.dispatchDepth; }
    ~DispatchScope() {
        if (--bus_.dispatchDepth > 0) return;
        if (bus_.retiredEntries.empty() && bus_.retiredLists.empty()) return;
        // Moved out first: a handler's destructor may touch the bus again.
        auto entries = std::move(bus_.retiredEntries);
        auto lists = std::move(bus_.retiredLists);
        bus_.retiredEntries.clear();
        bus_.retiredLists.clear();
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    BusState& bus_;
};

[[noreturn]] void ThrowShrunk(std::string_view name, std::size_t position, std::size_t size) {
    throw std::out_of_range("Index was out of range: the listener list of \"" + std::string(name) + "\" has " +
                            std::to_string(size) + " entries, position " + std::to_string(position) +
                            " was due. A listener removed entries under this name during its dispatch.");
}

// Removes every entry of every list whose receiver is one of the given addresses.
void RemoveBoundTo(const void* a, const void* b) {
    std::vector<std::unique_ptr<EventListener>> removed;
    for (auto& [name, list] : Bus().listeners) {
        for (std::size_t i = 0; i < list->size();) {
            const void* receiver = (*list)[i]->receiver;
            if (receiver == a || receiver == b) {
                removed.push_back(std::move((*list)[i]));
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    for (auto& entry : removed) Retire(std::move(entry));
}

}  // namespace

// ---- EventListener ----

std::unique_ptr<EventListener> EventListener::CreateReciver(std::string_view name, VoidHandler handler,
                                                            IEventDispatcher* sender) {
    std::unique_ptr<EventListener> entry(new EventListener(name, handler.Receiver(), sender));
    entry->m_voidHandler = std::move(handler);
    entry->m_isVoid = true;
    return entry;
}

std::unique_ptr<EventListener> EventListener::CreateReciver(std::string_view name, NormalHandler handler,
                                                            IEventDispatcher* sender) {
    std::unique_ptr<EventListener> entry(new EventListener(name, handler.Receiver(), sender));
    entry->m_normalHandler = std::move(handler);
    return entry;
}

// ---- EventDispatcher ----

const EventDispatcher::ListenerMap& EventDispatcher::listenerDic() { return Bus().listeners; }

void EventDispatcher::AddListener(std::string_view name, VoidHandler handler, IEventDispatcher* sender) {
    if (!handler) return;  // an empty handler could never be called nor matched
    CheckAdd(name, EventListener::CreateReciver(name, std::move(handler), sender), sender);
}

void EventDispatcher::AddListener(std::string_view name, NormalHandler handler, IEventDispatcher* sender) {
    if (!handler) return;
    CheckAdd(name, EventListener::CreateReciver(name, std::move(handler), sender), sender);
}

void EventDispatcher::CheckAdd(std::string_view name, std::unique_ptr<EventListener> entry, IEventDispatcher*) {
    ListenerMap& map = Bus().listeners;
    auto it = map.find(name);
    if (it == map.end()) it = map.emplace(std::string(name), std::make_unique<ListenerList>()).first;
    // Every add appends, repeats included (the list is read by position, so a dispatch running
    // over it does not see entries behind its starting length).
    it->second->push_back(std::move(entry));
}

template <class Handler>
void EventDispatcher::CheckRemove(std::string_view name, const Handler& handler) {
    ListenerMap& map = Bus().listeners;
    auto it = map.find(name);
    if (it == map.end()) return;
    ListenerList& list = *it->second;
    for (auto pos = list.begin(); pos != list.end(); ++pos) {
        if (!(*pos)->Matches(handler)) continue;
        std::unique_ptr<EventListener> entry = std::move(*pos);
        list.erase(pos);
        Retire(std::move(entry));
        return;
    }
}

void EventDispatcher::RemoveListener(std::string_view name, const VoidHandler& handler) { CheckRemove(name, handler); }

void EventDispatcher::RemoveListener(std::string_view name, const NormalHandler& handler) {
    CheckRemove(name, handler);
}

void EventDispatcher::RemoveAllListeners(std::string_view name) {
    ListenerMap& map = Bus().listeners;
    auto it = map.find(name);
    if (it == map.end()) return;
    std::unique_ptr<ListenerList> list = std::move(it->second);
    map.erase(it);
    Retire(std::move(list));
}

void EventDispatcher::RemoveAllListeners(const void* receiver) { RemoveBoundTo(receiver, receiver); }

void EventDispatcher::Dispatch(std::string_view name, const Event_::Ptr& e) {
    ListenerMap& map = Bus().listeners;
    auto it = map.find(name);
    if (it == map.end() || it->second->empty()) return;

    // The list object stays alive for this dispatch even if RemoveAllListeners(name) takes it
    // out of the map meanwhile; a dispatch then walks the list it started on.
    ListenerList* list = it->second.get();
    DispatchScope scope;
    Event_* record = e.get();
    const std::size_t n = list->size();
    for (std::size_t p = 0; p < n; ++p) {
        if (p >= list->size()) ThrowShrunk(name, p, list->size());
        // A raw pointer is enough: a removed entry is retired, not freed, until we return.
        const EventListener* entry = (*list)[p].get();
        if (!record || entry->sender() == record->sender) entry->Invoke(record);
    }
    if (record) record->Reset();
}

void EventDispatcher::Dispatch(std::string_view name, std::any p1, std::any p2, std::any p3, std::any p4) {
    Dispatch(name, Event_::Pop(std::move(p1), std::move(p2), std::move(p3), std::move(p4)));
}

// ---- Dispatcher ----

void Dispatcher::AddListener(std::string_view name, NormalHandler handler) {
    EventDispatcher::AddListener(name, std::move(handler), this);
}

void Dispatcher::AddListener(std::string_view name, VoidHandler handler) {
    EventDispatcher::AddListener(name, std::move(handler), this);
}

void Dispatcher::RemoveListener(std::string_view name, const NormalHandler& handler) {
    EventDispatcher::RemoveListener(name, handler);
}

void Dispatcher::RemoveListener(std::string_view name, const VoidHandler& handler) {
    EventDispatcher::RemoveListener(name, handler);
}

void Dispatcher::RemoveAllListeners(std::string_view name) { EventDispatcher::RemoveAllListeners(name); }

void Dispatcher::RemoveAllListeners() {
    // Handlers bound through the full object or through this base name the same object.
    RemoveBoundTo(dynamic_cast<const void*>(this), static_cast<const void*>(this));
}

void Dispatcher::Dispatch(std::string_view name, const Event_::Ptr& e) {
    Event_::Ptr record = e ? e : Event_::defaultEvent();
    record->sender = this;
    EventDispatcher::Dispatch(name, record);
}

}  // namespace framework
