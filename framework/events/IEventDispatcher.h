#pragma once
#include <string_view>

#include "engine/Export.h"
#include "engine/core/Lifetime.h"
#include "framework/events/Event_.h"

namespace framework {

// An event scope: an object that registers and dispatches on the process-wide bus with itself as
// the sender. A listener added through a scope hears only records that this scope dispatches.
// Dispatcher (EventDispatcher.h) is the standard implementation; derive from it.
// A scope carries a life token: handlers bound to it (VoidHandler(this, &T::OnX)) are never called
// once it is deleted, whichever base of its class it is and wherever the entries sit.
class TOMEVA_API IEventDispatcher : public engine::Lifetime {
public:
    // Ends the scope's life and takes the entries registered through it off the bus: nothing can
    // dispatch as this scope any more, and a scope made later at the same address must not hear them.
    virtual ~IEventDispatcher();

    virtual void AddListener(std::string_view name, NormalHandler handler) = 0;
    virtual void AddListener(std::string_view name, VoidHandler handler) = 0;
    virtual void RemoveListener(std::string_view name, const NormalHandler& handler) = 0;
    virtual void RemoveListener(std::string_view name, const VoidHandler& handler) = 0;
    virtual void RemoveAllListeners(std::string_view name) = 0;
    virtual void RemoveAllListeners() = 0;
    virtual void Dispatch(std::string_view name, const Event_::Ptr& e = nullptr) = 0;
};

}  // namespace framework
