#include "framework/events/EventDispatcher.h"

#include "framework/events/RecordPool.h"

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define TOMEVA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOMEVA_ASAN 1
#endif
#endif
#ifdef TOMEVA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace framework {

namespace {

// Storage for listener entries: chunks of adjacent, cache-line aligned slots that are never moved
// or given back to the heap, so that the entries of a name registered together are neighbours in
// memory and a dispatch reads them in order. Freed slots are reused, most recent first.
class ListenerArena {
public:
    void* Allocate() {
        void* slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            if (used_ == kChunkSlots) {
                chunks_.push_back(std::make_unique<Chunk>());
                used_ = 0;
                // Room for every slot there is, so that Release (called from destructors) never
                // has to allocate.
                free_.reserve(chunks_.size() * kChunkSlots);
            }
            slot = &chunks_.back()->slots[used_++];
        }
#ifdef TOMEVA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(SlotStorage));
#endif
        return slot;
    }

    // Gives back a slot whose entry has been destroyed.
    void Release(void* slot) {
        free_.push_back(slot);
#ifdef TOMEVA_ASAN
        // A slot in the free list reads as freed memory to the sanitizer build.
        ASAN_POISON_MEMORY_REGION(slot, sizeof(SlotStorage));
#endif
    }

private:
    static constexpr std::size_t kChunkSlots = 64;
    struct alignas(64) SlotStorage {
        std::byte bytes[sizeof(EventListener)];
    };
    struct Chunk {
        SlotStorage slots[kChunkSlots];
    };

    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::size_t used_ = kChunkSlots;  // slots handed out from the newest chunk
    std::vector<void*> free_;
};

// The registry and what keeps removed entries alive while dispatches run over them.
struct BusState {
    EventDispatcher::ListenerMap listeners;
    ListenerArena arena;
    int dispatchDepth = 0;
    // Entries and whole lists taken out during a dispatch; freed when the outermost one returns.
    std::vector<EventListener::Ptr> retiredEntries;
    std::vector<std::unique_ptr<ListenerList>> retiredLists;
};

// Lives to the end of the process. A plain pointer rather than a function-local static: it is
// zero-initialised before any constructor runs (modules may register from their own static
// constructors), and the hot path checks it without a guard.
BusState* g_bus = nullptr;

inline BusState& Bus() {
    if (!g_bus) [[unlikely]]
        g_bus = new BusState();
    return *g_bus;
}

// A removed entry may be running right now (a listener that removes itself), or a dispatch
// further up may still read it: keep it until no dispatch runs. Destroyed handlers may run
// arbitrary destructors, so they die only after the containers are consistent again.
void Retire(EventListener::Ptr entry) {
    BusState& bus = Bus();
    if (bus.dispatchDepth > 0) bus.retiredEntries.push_back(std::move(entry));
}

void Retire(std::unique_ptr<ListenerList> list) {
    BusState& bus = Bus();
    if (bus.dispatchDepth > 0) bus.retiredLists.push_back(std::move(list));
}

[[gnu::noinline]] void FreeRetired(BusState& bus) {
    // Moved out first: a handler's destructor may touch the bus again.
    auto entries = std::move(bus.retiredEntries);
    auto lists = std::move(bus.retiredLists);
    bus.retiredEntries.clear();
    bus.retiredLists.clear();
}

// Counts a running dispatch, also when a listener throws.
class DispatchScope {
public:
    explicit DispatchScope(BusState& bus) : bus_(bus) { ++bus_.dispatchDepth; }
    ~DispatchScope() {
        if (--bus_.dispatchDepth > 0) return;
        if (!bus_.retiredEntries.empty() || !bus_.retiredLists.empty()) [[unlikely]]
            FreeRetired(bus_);
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    BusState& bus_;
};

[[noreturn, gnu::cold]] void ThrowShrunk(std::string_view name, std::size_t position, std::size_t size) {
    throw std::out_of_range("Index was out of range: the listener list of \"" + std::string(name) + "\" has " +
                            std::to_string(size) + " entries, position " + std::to_string(position) +
                            " was due. A listener removed entries under this name during its dispatch.");
}

// Registries of up to this many names are searched by comparing the names, without hashing: the
// standard library does the same for std::string keys, and a game's boot registry is that small.
constexpr std::size_t kScanLimit = 20;

inline ListenerList* FindList(EventDispatcher::ListenerMap& map, std::string_view name) {
    if (map.size() <= kScanLimit) {
        for (auto& [key, list] : map)
            if (std::string_view(key) == name) return list.get();
        return nullptr;
    }
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second.get();
}

}  // namespace

// ---- EventListener ----

EventListener::EventListener(std::string_view _name, VoidHandler&& handler, IEventDispatcher* _sender)
    : m_isVoid(true), m_sender(_sender), name(_name), receiver(handler.Receiver()) {
    new (&m_voidHandler) VoidHandler(std::move(handler));
}

EventListener::EventListener(std::string_view _name, NormalHandler&& handler, IEventDispatcher* _sender)
    : m_isVoid(false), m_sender(_sender), name(_name), receiver(handler.Receiver()) {
    new (&m_normalHandler) NormalHandler(std::move(handler));
}

EventListener::~EventListener() {
    if (m_isVoid)
        m_voidHandler.~VoidHandler();
    else
        m_normalHandler.~NormalHandler();
}

void EventListener::Free::operator()(EventListener* entry) const {
    entry->~EventListener();
    Bus().arena.Release(entry);
}

template <class Handler>
EventListener::Ptr EventListener::Make(std::string_view name, Handler&& handler, IEventDispatcher* sender) {
    ListenerArena& arena = Bus().arena;
    void* slot = arena.Allocate();
    try {
        return Ptr(new (slot) EventListener(name, std::move(handler), sender));
    } catch (...) {
        arena.Release(slot);
        throw;
    }
}

EventListener::Ptr EventListener::CreateReciver(std::string_view name, VoidHandler handler, IEventDispatcher* sender) {
    return Make(name, std::move(handler), sender);
}

EventListener::Ptr EventListener::CreateReciver(std::string_view name, NormalHandler handler,
                                                IEventDispatcher* sender) {
    return Make(name, std::move(handler), sender);
}

// ---- ListenerList ----

ListenerList::~ListenerList() {
    for (Slot& slot : m_slots) EventListener::Free{}(slot.entry);
}

void ListenerList::Append(EventListener::Ptr entry) {
    m_slots.push_back({entry->sender(), entry.get()});
    entry.release();  // owned by the list from here
}

EventListener::Ptr ListenerList::Take(std::size_t position) {
    EventListener::Ptr entry(m_slots[position].entry);
    m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(position));
    return entry;
}

void ListenerList::TakeDead(std::vector<EventListener::Ptr>& out) {
    std::erase_if(m_slots, [&](const Slot& slot) {
        if (slot.entry->ReceiverAlive()) return false;
        out.emplace_back(slot.entry);
        return true;
    });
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

void EventDispatcher::CheckAdd(std::string_view name, EventListener::Ptr entry, IEventDispatcher*) {
    ListenerMap& map = Bus().listeners;
    auto it = map.find(name);
    if (it == map.end()) it = map.emplace(std::string(name), std::unique_ptr<ListenerList>(new ListenerList())).first;
    // Entries of destroyed objects are never called again; drop them here, where no running
    // dispatch can see the positions shift. They die when this returns: their handlers'
    // destructors may use the bus again.
    std::vector<EventListener::Ptr> dead;
    if (Bus().dispatchDepth == 0) it->second->TakeDead(dead);
    // Every add appends, repeats included (the list is read by position, so a dispatch running
    // over it does not see entries behind its starting length).
    it->second->Append(std::move(entry));
}

template <class Handler>
void EventDispatcher::CheckRemove(std::string_view name, const Handler& handler) {
    ListenerMap& map = Bus().listeners;
    auto it = map.find(name);
    if (it == map.end()) return;
    ListenerList& list = *it->second;
    for (std::size_t p = 0; p < list.size(); ++p) {
        if (!list[p]->Matches(handler)) continue;
        Retire(list.Take(p));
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

void EventDispatcher::RemoveBoundTo(const void* a, const void* b, const void* life) {
    std::vector<EventListener::Ptr> removed;
    for (auto& [name, list] : Bus().listeners) {
        for (std::size_t p = 0; p < list->size();) {
            const EventListener& entry = *(*list)[p];
            if (entry.receiver == a || entry.receiver == b || (life && entry.ReceiverLife() == life))
                removed.push_back(list->Take(p));
            else
                ++p;
        }
    }
    RetireAll(removed);
}

void EventDispatcher::RemoveSentThrough(const IEventDispatcher* sender) {
    if (!g_bus) return;  // nothing was ever registered
    std::vector<EventListener::Ptr> removed;
    for (auto& [name, list] : g_bus->listeners) {
        for (std::size_t p = 0; p < list->size();) {
            if ((*list)[p]->sender() == sender)
                removed.push_back(list->Take(p));
            else
                ++p;
        }
    }
    RetireAll(removed);
}

void EventDispatcher::RetireAll(std::vector<EventListener::Ptr>& removed) {
    for (auto& entry : removed) Retire(std::move(entry));
}

inline void EventDispatcher::RunListeners(std::string_view name, const ListenerList& list, Event_* record) {
    const std::size_t n = list.m_slots.size();
    for (std::size_t p = 0; p < n; ++p) {
        // Read the live list at every step: a listener may append (moving the array) or remove.
        // The entries themselves never move, and removed ones are retired, not freed.
        const std::vector<ListenerList::Slot>& slots = list.m_slots;
        if (p >= slots.size()) [[unlikely]]
            ThrowShrunk(name, p, slots.size());
        const ListenerList::Slot slot = slots[p];
        if (!record || slot.sender == record->sender) slot.entry->Invoke(record);
    }
}

inline Event_::Ptr EventDispatcher::TakeRecord(std::any&& p1, std::any&& p2, std::any&& p3, std::any&& p4) {
    detail::RecordPool& pool = detail::Pool();
    if (pool.Empty()) [[unlikely]]
        return Event_::PopMoved(std::move(p1), std::move(p2), std::move(p3), std::move(p4));
    Event_::Ptr record = pool.Take();
    record->m_inPool = false;
    // Pooled records are normally cleared: an empty slot meeting an empty parameter is left be.
    if (p1.has_value() || record->param1.has_value()) record->param1 = std::move(p1);
    if (p2.has_value() || record->param2.has_value()) [[unlikely]]
        record->param2 = std::move(p2);
    if (p3.has_value() || record->param3.has_value()) [[unlikely]]
        record->param3 = std::move(p3);
    if (p4.has_value() || record->param4.has_value()) [[unlikely]]
        record->param4 = std::move(p4);
    return record;
}

inline void EventDispatcher::Recycle(Event_::Ptr&& record) {
    Event_& e = *record;
    if (!e.m_plain) [[unlikely]] {
        Event_::ResetHandingOver(std::move(record));
        return;
    }
    // What Event_::Reset does, without the virtual call and the handover.
    e.sender = nullptr;
    if (!e.name.empty()) [[unlikely]]
        e.name.clear();
    if (e.param1.has_value()) e.param1.reset();
    if (e.param2.has_value()) [[unlikely]]
        e.param2.reset();
    if (e.param3.has_value()) [[unlikely]]
        e.param3.reset();
    if (e.param4.has_value()) [[unlikely]]
        e.param4.reset();
    if (e.m_inPool) return;  // a listener reset it already
    e.m_inPool = true;
    detail::Pool().Put(std::move(record));
}

void EventDispatcher::Dispatch(std::string_view name, const Event_::Ptr& e) {
    BusState& bus = Bus();
    // The list object stays alive for this dispatch even if RemoveAllListeners(name) takes it
    // out of the map meanwhile; a dispatch then walks the list it started on.
    const ListenerList* list = FindList(bus.listeners, name);
    if (!list || list->empty()) return;
    // Our own reference: `e` may alias a variable that a listener reassigns, and the record the
    // dispatch started with is the one its listeners get and the one that goes back to the pool.
    // The reference moves into the pool, so this costs no more than copying `e` there.
    Event_::Ptr record = e;
    DispatchScope scope(bus);
    RunListeners(name, *list, record.get());
    if (record) Recycle(std::move(record));
}

void EventDispatcher::DispatchOwned(std::string_view name, Event_::Ptr&& e) {
    BusState& bus = Bus();
    const ListenerList* list = FindList(bus.listeners, name);
    if (!list || list->empty()) return;  // the caller's reference releases the record
    DispatchScope scope(bus);
    RunListeners(name, *list, e.get());
    Recycle(std::move(e));
}

void EventDispatcher::Dispatch(std::string_view name, std::any p1, std::any p2, std::any p3, std::any p4) {
    BusState& bus = Bus();
    const ListenerList* list = FindList(bus.listeners, name);
    if (!list || list->empty()) {
        // As a dispatch that found nobody: the record it took is released, not pooled.
        Event_::PopMoved(std::move(p1), std::move(p2), std::move(p3), std::move(p4));
        return;
    }
    Event_::Ptr record = TakeRecord(std::move(p1), std::move(p2), std::move(p3), std::move(p4));
    DispatchScope scope(bus);
    RunListeners(name, *list, record.get());
    Recycle(std::move(record));
}

// ---- IEventDispatcher ----

IEventDispatcher::~IEventDispatcher() {
    EndLife();  // before any handler's destructor can run a dispatch
    EventDispatcher::RemoveSentThrough(this);
}

// ---- Dispatcher ----

Dispatcher::~Dispatcher() {
    // The object is half gone: its full address is not known here any more, but its handlers
    // carry this scope's life token wherever this base sits in the class (or are bound to this
    // base's address). A component's handlers carry its own token and leave with it.
    EndLife();
    if (g_bus) EventDispatcher::RemoveBoundTo(static_cast<const void*>(this), static_cast<const void*>(this), LifeId());
}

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
    EventDispatcher::RemoveBoundTo(dynamic_cast<const void*>(this), static_cast<const void*>(this), LifeId());
}

void Dispatcher::Dispatch(std::string_view name, const Event_::Ptr& e) {
    if (e) {
        e->sender = this;
        EventDispatcher::Dispatch(name, e);
        return;
    }
    Event_::Ptr record = Event_::defaultEvent();
    record->sender = this;
    EventDispatcher::DispatchOwned(name, std::move(record));
}

}  // namespace framework
