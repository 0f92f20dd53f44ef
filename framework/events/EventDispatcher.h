#pragma once
#include <any>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/Export.h"
#include "framework/events/Event_.h"
#include "framework/events/IEventDispatcher.h"

namespace framework {

// One registration on the bus: the handler, the object it is bound to and the scope (sender) it
// listens through. Made only by CreateReciver; entries live in a chunked arena, so the entries of
// one name registered together sit side by side, and an entry never moves once made.
class TOMEVA_API EventListener {
public:
    // Destroys an entry and gives its slot back to the arena.
    struct Free {
        void operator()(EventListener* entry) const;
    };
    using Ptr = std::unique_ptr<EventListener, Free>;

    static Ptr CreateReciver(std::string_view name, VoidHandler handler, IEventDispatcher* sender);
    static Ptr CreateReciver(std::string_view name, NormalHandler handler, IEventDispatcher* sender);

    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // Calls the void handler without arguments, or else the normal handler with e. (Inline: it
    // runs once per listener per dispatch.)
    void Invoke(Event_* e) const {
        if (m_isVoid)
            m_voidHandler();
        else
            m_normalHandler(e);
    }

    // The scope it listens through; null for the static bus.
    IEventDispatcher* sender() const { return m_sender; }
    // The method it calls, as the handler of its kind it was registered with: equal (==) to a
    // handler made from the same object and method.
    std::variant<VoidHandler, NormalHandler> method() const {
        if (m_isVoid) return m_voidHandler;
        return m_normalHandler;
    }
    // Same receiver and same method as the handler (a handler of the other kind never matches).
    bool Matches(const VoidHandler& handler) const { return m_isVoid && m_voidHandler == handler; }
    bool Matches(const NormalHandler& handler) const { return !m_isVoid && m_normalHandler == handler; }
    bool IsVoid() const { return m_isVoid; }
    // False once the engine object the handler is bound to has been destroyed; such an entry is
    // skipped by dispatches and dropped from its list at the next add.
    bool ReceiverAlive() const { return m_isVoid ? m_voidHandler.ReceiverAlive() : m_normalHandler.ReceiverAlive(); }
    // The life token of the object the handler is bound to, as an identity; null when it has none.
    const void* ReceiverLife() const { return m_isVoid ? m_voidHandler.ReceiverLife() : m_normalHandler.ReceiverLife(); }

private:
    EventListener(std::string_view _name, VoidHandler&& handler, IEventDispatcher* _sender);
    EventListener(std::string_view _name, NormalHandler&& handler, IEventDispatcher* _sender);
    ~EventListener();
    template <class Handler>
    static Ptr Make(std::string_view name, Handler&& handler, IEventDispatcher* sender);

    // What a dispatch reads comes first: the kind and the handler (exactly one of the two is
    // set, so they share their storage) fill the entry's first cache line.
    bool m_isVoid = false;
    union {
        NormalHandler m_normalHandler;
        VoidHandler m_voidHandler;
    };
    IEventDispatcher* const m_sender;

public:
    // The event name it was registered under.
    const std::string name;
    // The object the handler is bound to; null for a free function or an unbound lambda.
    const void* const receiver;
};

// The entries under one event name in registration order. Beside each entry it keeps the entry's
// sender, so that a dispatch walks one contiguous array and touches only the entries it calls.
class TOMEVA_API ListenerList {
public:
    std::size_t size() const { return m_slots.size(); }
    bool empty() const { return m_slots.empty(); }
    const EventListener* operator[](std::size_t position) const { return m_slots[position].entry; }
    const EventListener* front() const { return m_slots.front().entry; }
    const EventListener* back() const { return m_slots.back().entry; }

    ~ListenerList();
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

private:
    friend class EventDispatcher;
    struct Slot {
        IEventDispatcher* sender;
        EventListener* entry;  // owned: freed through EventListener::Free, or retired
    };
    ListenerList() = default;

    void Append(EventListener::Ptr entry);
    // Takes the entry at position out of the list and hands it to the caller.
    EventListener::Ptr Take(std::size_t position);
    // Takes out the entries whose receiver has been destroyed.
    void TakeDead(std::vector<EventListener::Ptr>& out);

    std::vector<Slot> m_slots;
};

// The process-wide event bus, keyed by exact, case-sensitive event name. Dispatch is synchronous
// and re-entrant; listener exceptions reach the dispatching caller.
//
// Removing a listener: pass a handler equal to the registered one (same receiver and method, see
// VoidHandler in Event_.h), or remove everything bound to an object with RemoveAllListeners(obj).
// Entries removed while a dispatch is running stay alive until the outermost dispatch returns, so
// a listener may remove itself or others safely; the positions still shift as described at
// Dispatch.
class TOMEVA_API EventDispatcher {
public:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using ListenerMap = std::unordered_map<std::string, std::unique_ptr<ListenerList>, NameHash, std::equal_to<>>;

    // The registry itself: event name to its listeners in registration order. A list emptied by
    // removals stays; only RemoveAllListeners(name) takes a name out. Read-only, so that nothing
    // edits it behind a running dispatch.
    static const ListenerMap& listenerDic();

    // Appends a listener under name, listening through sender (null: the static bus, which hears
    // only sender-less records). A handler added twice is called twice and needs two removals.
    static void AddListener(std::string_view name, VoidHandler handler, IEventDispatcher* sender = nullptr);
    static void AddListener(std::string_view name, NormalHandler handler, IEventDispatcher* sender = nullptr);

    // Removes the first entry under name with the handler's receiver and method, whatever its
    // sender. Nothing happens when none matches.
    static void RemoveListener(std::string_view name, const VoidHandler& handler);
    static void RemoveListener(std::string_view name, const NormalHandler& handler);

    // Removes the name and its whole list, whatever the senders.
    static void RemoveAllListeners(std::string_view name);
    static void RemoveAllListeners(const char* name) { RemoveAllListeners(std::string_view(name ? name : "")); }
    static void RemoveAllListeners(const std::string& name) { RemoveAllListeners(std::string_view(name)); }
    // Removes every entry whose handler is bound to receiver (identity), under every name and
    // sender; null removes every entry bound to no object.
    static void RemoveAllListeners(const void* receiver);
    static void RemoveAllListeners(std::nullptr_t) { RemoveAllListeners(static_cast<const void*>(nullptr)); }
    // A polymorphic object given through any of its bases: handlers bound to the whole object
    // (VoidHandler(obj, &T::OnX) records the most derived address) and handlers bound to the very
    // address given are both removed.
    template <class T>
        requires std::is_polymorphic_v<T>
    static void RemoveAllListeners(const T* receiver) {
        RemoveBoundTo(receiver ? dynamic_cast<const void*>(receiver) : nullptr, receiver);
    }

    // Calls the listeners of name that were registered when the dispatch began, in registration
    // order. With a record, only listeners whose sender is the record's sender are called and the
    // record is then Reset (back to the pool); without one (null), every listener is called and
    // nothing goes to the pool. A name with no listeners leaves the record untouched.
    // If listeners were removed during the dispatch so that the list became shorter than a
    // position still to be visited, std::out_of_range is thrown and the record is not reset. A
    // listener's exception leaves at once, too.
    static void Dispatch(std::string_view name, const Event_::Ptr& e = nullptr);
    static void Dispatch(std::string_view name, std::nullptr_t) { Dispatch(name, Event_::Ptr()); }
    template <class T>
        requires(std::derived_from<T, Event_> && !std::same_as<T, Event_>)
    static void Dispatch(std::string_view name, const std::shared_ptr<T>& e) {
        Dispatch(name, Event_::Ptr(e));
    }
    // Dispatches a pooled record carrying the parameters, with no sender.
    static void Dispatch(std::string_view name, std::any p1, std::any p2 = {}, std::any p3 = {}, std::any p4 = {});

private:
    friend class Dispatcher;
    friend class IEventDispatcher;

    static void CheckAdd(std::string_view name, EventListener::Ptr entry, IEventDispatcher* sender);
    template <class Handler>
    static void CheckRemove(std::string_view name, const Handler& handler);
    // Dispatch of a record that only this call refers to besides the pool (a fresh Pop): it goes
    // back to the pool without reference-count traffic, or is released if nobody listens.
    [[gnu::visibility("hidden")]] static void DispatchOwned(std::string_view name, Event_::Ptr&& e);
    // Event_::PopMoved and Event_::Reset for the dispatch path, inline: a plain pooled record is
    // cleared and pooled here; any other goes through its own Reset.
    [[gnu::visibility("hidden")]] static Event_::Ptr TakeRecord(std::any&& p1, std::any&& p2, std::any&& p3, std::any&& p4);
    [[gnu::visibility("hidden")]] static void Recycle(Event_::Ptr&& record);
    // The listener loop shared by both dispatch forms.
    [[gnu::visibility("hidden")]] static void RunListeners(std::string_view name, const ListenerList& list, Event_* record);
    // Removes every entry of every list whose receiver is one of the given addresses or whose
    // handler carries the given life token.
    static void RemoveBoundTo(const void* a, const void* b, const void* life = nullptr);
    // Removes every entry registered through sender.
    static void RemoveSentThrough(const IEventDispatcher* sender);
    // Takes entries out of the lists (retired while a dispatch runs, else freed).
    static void RetireAll(std::vector<EventListener::Ptr>& removed);
};

// The standard event scope: game classes derive from it to get one of their own. Listeners added
// through it hear only what it dispatches; removals reach every sender's entries.
class TOMEVA_API Dispatcher : public IEventDispatcher {
public:
    // Registers with this object as the sender.
    void AddListener(std::string_view name, NormalHandler handler) final;
    void AddListener(std::string_view name, VoidHandler handler) final;
    // The first entry under name with the handler's receiver and method, whatever its sender.
    void RemoveListener(std::string_view name, const NormalHandler& handler) final;
    void RemoveListener(std::string_view name, const VoidHandler& handler) final;
    // The name's whole list, every sender's entries.
    void RemoveAllListeners(std::string_view name) final;
    // Every entry whose handler is bound to this object, under every name and sender.
    void RemoveAllListeners() final;
    // Stamps this object as the record's sender (taking a fresh record when e is null) and
    // dispatches it on the bus.
    void Dispatch(std::string_view name, const Event_::Ptr& e = nullptr) final;

protected:
    Dispatcher() = default;
    // Takes the handlers bound to this object off the bus (and, through IEventDispatcher, the
    // entries registered through it), so that no dispatch calls into a deleted object; entries a
    // running dispatch still holds are skipped by the scope's life token.
    ~Dispatcher() override;
};

}  // namespace framework
