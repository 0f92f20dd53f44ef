#pragma once
#include <any>
#include <concepts>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Delegate.h"

namespace framework {

class Event_;
class IEventDispatcher;

// Listener kinds of the event bus. Each is an engine::Delegate, so a handler carries its receiver
// and the identity of its method: two handlers made from the same object and member function
// compare equal, and that is what RemoveListener matches on.
//  - VoidHandler(this, &T::OnX) / NormalHandler(this, &T::OnY): bound to `this`; removable by an
//    equal handler made the same way, or with RemoveAllListeners(this).
//  - A lambda gets a fresh identity: keep the handler object (or a copy) to remove it later.
using VoidHandler = engine::Delegate<void()>;
using NormalHandler = engine::Delegate<void(Event_*)>;
// A listener of a record type derived from Event_; the bus neither stores nor calls it.
template <class T>
    requires std::derived_from<T, Event_>
using DynamicHandler = engine::Delegate<void(T*)>;

// The event record: a sender, a free-form name and four untyped parameters. Records are pooled:
// Pop takes one from the pool (or makes one), a dispatch that reached its listeners calls Reset,
// which clears the record and puts it back. Listeners must not keep a record beyond their call.
// Records are shared objects (std::shared_ptr); game code may derive its own record types.
class TOMEVA_API Event_ : public std::enable_shared_from_this<Event_> {
public:
    using Ptr = std::shared_ptr<Event_>;

    Event_() = default;
    // A copy keeps the fields but is never counted as pooled.
    Event_(const Event_& other);
    Event_& operator=(const Event_& other);
    virtual ~Event_();

    // The dispatcher that dispatched the record; null for the static bus.
    IEventDispatcher* sender = nullptr;
    // Free for the caller; the bus never sets or reads it (only SetInfo writes it).
    std::string name;
    std::any param1;
    std::any param2;
    std::any param3;
    std::any param4;

    // The oldest free record (or a new one when the pool is empty) with the four parameters set.
    static Ptr Pop(std::any p1 = {}, std::any p2 = {}, std::any p3 = {}, std::any p4 = {});
    // A fresh record without parameters; every call yields a separate record.
    static Ptr defaultEvent() { return Pop(); }

    // Clears sender, name and parameters and returns the record to the pool. Derived records
    // clear their own fields and then call this. A record already in the pool is not added twice,
    // and a record not owned by a shared_ptr is only cleared.
    virtual void Reset();

    void SetInfo(std::string _name, IEventDispatcher* _sender) {
        name = std::move(_name);
        sender = _sender;
    }
    void SetParams(std::any p1 = {}, std::any p2 = {}, std::any p3 = {}, std::any p4 = {}) {
        param1 = std::move(p1);
        param2 = std::move(p2);
        param3 = std::move(p3);
        param4 = std::move(p4);
    }

    // The parameter at a position: 0 and 1 are param1, 2 to 4 are param2 to param4. Any other
    // position, an empty slot or a value of another type yields defaultValue. A string literal
    // passed as a parameter (const char*) also reads as std::string.
    template <class T>
    T GetParam(int index, T defaultValue = T()) const {
        const std::any* slot = Slot(index);
        if (!slot) return defaultValue;
        if (const T* value = std::any_cast<T>(slot)) return *value;
        if constexpr (std::is_same_v<T, std::string>) {
            if (const char* const* text = std::any_cast<const char*>(slot)) return *text ? *text : defaultValue;
            if (char* const* text = std::any_cast<char*>(slot)) return *text ? *text : defaultValue;
        }
        return defaultValue;
    }

    // Free records waiting in the pool (for tools and tests).
    static std::size_t PoolSize();

protected:
    // Per-type record queues for derived record kinds; the framework itself never uses them.
    static std::unordered_map<int, std::deque<Ptr>>& typeQueue();

private:
    friend class EventDispatcher;

    const std::any* Slot(int index) const;

    // Internal to the library (hidden, so calls from the dispatcher skip the PLT).
    // Pop for callers that already hold the parameters as std::any: each is moved in once.
    [[gnu::visibility("hidden")]] static Ptr PopMoved(std::any&& p1, std::any&& p2, std::any&& p3, std::any&& p4);
    // Reset for a dispatch that holds a reference to the record: Event_::Reset puts that
    // reference into the pool (moved when the caller gives it up, copied otherwise) instead of
    // taking a new one with shared_from_this, which costs an atomic compare-and-swap.
    [[gnu::visibility("hidden")]] static void ResetHandingOver(Ptr&& record);
    [[gnu::visibility("hidden")]] static void ResetHandingOver(const Ptr& record);

    bool m_inPool = false;  // guards against one record sitting in the pool twice
    // Made by Pop as a plain Event_: its Reset is Event_::Reset, which a dispatch runs inline.
    bool m_plain = false;
};

}  // namespace framework
