#pragma once
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Delegate.h"
#include "engine/core/Task.h"

namespace framework {

// An object that can be destroyed once.
class TOMEVA_API IDestroyable {
public:
    virtual ~IDestroyable() = default;
    virtual bool destroyed() const = 0;
    virtual void Destroy() = 0;
};

// Runs a callback once, after a delay in seconds. By default the wait is a routine on the boot
// controller, in game time or (ignoreTimeScale) real time; with useLogicUpdate the delay is
// counted down by Update, which the boot controller calls every frame, and callbacks that come
// due in one pass run together afterwards, newest first. A callback's exception is dropped.
class TOMEVA_API DelayEvents {
public:
    using Handler = engine::Delegate<void()>;

    // Returns the new id (1, 2, 3, ...), or 0 when handler is empty. A pending event with the
    // same non-empty name is replaced.
    static int Add(Handler handler, double delay, bool useLogicUpdate = false, const std::string& name = {},
                   bool ignoreTimeScale = false);
    // Destroys the event with this id and sets id to 0; otherwise leaves id alone.
    static void Remove(int& id);
    // Destroys the first event of this name.
    static void Remove(const std::string& name);
    static void Remove(const char* name) { Remove(std::string(name ? name : "")); }
    // Destroys the first event whose callback has the same receiver and method.
    static void Remove(const Handler& handler);
    // Destroys every event (target null) or every event whose callback is bound to target. Given
    // a target during an Update pass (an object's destructor removing its callbacks), it also
    // keeps that pass from calling the target's callbacks that came due with it.
    static void RemoveAll(const void* target = nullptr);
    // The same for a typed target: an event bound to the object through any of its bases is
    // found, however the pointer was converted.
    template <class T>
    static void RemoveAll(const T* target) {
        if constexpr (std::is_polymorphic_v<T>)
            RemoveAllOf(target, target ? dynamic_cast<const void*>(target) : nullptr);
        else
            RemoveAllOf(target, target);
    }
    // The countdown pass of the logic-update events.
    static void Update(float diff, float unscaledDiff);

    // Inspection for tools and tests.
    static std::size_t Count();
    static bool Contains(int id);

private:
    class DelayEvent;
    struct State;
    static State& S();
    static void Destroy(DelayEvent& event);
    // Every event bound to `target` (null: every event); `whole` is the same object's address
    // as its most derived type.
    static void RemoveAllOf(const void* target, const void* whole);
    static engine::Task<void> WaitThenCall(std::shared_ptr<DelayEvent> event, float delay);
};

}  // namespace framework
