#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/Export.h"

namespace engine {

// One counter for the whole process (not one per module), so lambda identities never collide.
TOMEVA_API std::uint64_t NextDelegateId();

// A callable with an identity, so that it can be removed again the way a C# delegate can: two
// delegates are equal when they have the same receiver and the same method.
//  - Delegate(obj, &T::Method): receiver obj, method &T::Method.
//  - Delegate(&FreeFunction): no receiver, method FreeFunction.
//  - Delegate(lambda) or Delegate(receiver, lambda): a fresh method identity; copies of the
//    delegate compare equal to it, a second delegate made from the same lambda does not.
// Like a C# delegate, copies share one callable: a lambda's captured state is the same object
// in every copy (so a container may copy its delegates without splitting that state).
template <class Signature>
class Delegate;

template <class R, class... Args>
class Delegate<R(Args...)> {
public:
    Delegate() = default;
    Delegate(std::nullptr_t) {}

    template <class T, class M>
        requires std::is_member_function_pointer_v<M>
    Delegate(T* receiver, M method)
        : invoke_(receiver && method ? &CallMember<T, M> : nullptr),
          target_(const_cast<void*>(static_cast<const void*>(receiver))),
          receiver_(MostDerived(receiver)),
          methodType_(&typeid(M)) {
        static_assert(sizeof(M) <= sizeof(methodBytes_), "member pointer too large");
        std::memcpy(methodBytes_, &method, sizeof(M));
    }

    Delegate(R (*function)(Args...)) : invoke_(function ? &CallFunction : nullptr), methodType_(&typeid(function)) {
        std::memcpy(methodBytes_, &function, sizeof(function));
    }

    template <class F>
        requires(std::is_invocable_r_v<R, F&, Args...> && !std::is_pointer_v<std::decay_t<F>> &&
                 !std::is_same_v<std::decay_t<F>, Delegate>)
    Delegate(F&& callable) : Delegate(static_cast<const void*>(nullptr), std::forward<F>(callable)) {}

    template <class F>
        requires(std::is_invocable_r_v<R, F&, Args...> && !std::is_same_v<std::decay_t<F>, Delegate>)
    Delegate(const void* receiver, F&& callable) : receiver_(receiver), methodType_(&typeid(void)) {
        using Fn = std::decay_t<F>;
        auto closure = std::make_shared<Fn>(std::forward<F>(callable));
        target_ = closure.get();
        owner_ = std::move(closure);
        invoke_ = &CallClosure<Fn>;
        std::uint64_t id = NextId();
        std::memcpy(methodBytes_, &id, sizeof(id));
    }

    // Calls the method; an empty delegate throws std::bad_function_call.
    R operator()(Args... args) const {
        if (!invoke_) [[unlikely]]
            throw std::bad_function_call();
        return invoke_(*this, std::forward<Args>(args)...);
    }
    explicit operator bool() const { return invoke_ != nullptr; }

    // The object the delegate is bound to, or null.
    const void* Receiver() const { return receiver_; }

    // Same receiver and same method.
    bool SameAs(const Delegate& o) const {
        return invoke_ && o.invoke_ && receiver_ == o.receiver_ && *methodType_ == *o.methodType_ &&
               std::memcmp(methodBytes_, o.methodBytes_, sizeof(methodBytes_)) == 0;
    }
    friend bool operator==(const Delegate& a, const Delegate& b) { return a.SameAs(b); }
    friend bool operator==(const Delegate& a, std::nullptr_t) { return !a; }

private:
    // A call goes straight to a function made for the kind of method: it finds everything it
    // needs inside the delegate (the receiver, the method, the closure's address), so calling
    // through a delegate stored in an array reads no other memory before the jump.
    using Invoker = R (*)(const Delegate&, Args...);

    template <class T, class M>
    static R CallMember(const Delegate& d, Args... args) {
        M method;
        std::memcpy(&method, d.methodBytes_, sizeof(M));
        return static_cast<R>((static_cast<T*>(d.target_)->*method)(std::forward<Args>(args)...));
    }
    static R CallFunction(const Delegate& d, Args... args) {
        R (*function)(Args...);
        std::memcpy(&function, d.methodBytes_, sizeof(function));
        return function(std::forward<Args>(args)...);
    }
    template <class Fn>
    static R CallClosure(const Delegate& d, Args... args) {
        if constexpr (std::is_void_v<R>)
            (*static_cast<Fn*>(d.target_))(std::forward<Args>(args)...);
        else
            return (*static_cast<Fn*>(d.target_))(std::forward<Args>(args)...);
    }

    static std::uint64_t NextId() { return NextDelegateId(); }
    // The receiver's identity is the whole object, so that a handler bound through a base
    // pointer still matches removals by the object itself.
    template <class T>
    static const void* MostDerived(T* receiver) {
        if constexpr (std::is_polymorphic_v<T>)
            return receiver ? dynamic_cast<const void*>(receiver) : nullptr;
        else
            return receiver;
    }

    // What a call reads comes first.
    Invoker invoke_ = nullptr;
    void* target_ = nullptr;          // the receiver as passed (member), or the closure (lambda)
    std::shared_ptr<void> owner_;     // keeps a lambda's closure alive, shared by the copies
    const void* receiver_ = nullptr;  // identity: the whole receiver object
    const std::type_info* methodType_ = &typeid(void);
    alignas(std::uint64_t) unsigned char methodBytes_[2 * sizeof(void*)] = {};
};

}  // namespace engine
