#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/Export.h"
#include "engine/core/Object.h"

namespace engine {

// One counter for the whole process (not one per module), so lambda identities never collide.
TOMEVA_API std::uint64_t NextDelegateId();

// A callable with an identity, so that it can be removed again the way a C# delegate can: two
// delegates are equal when they have the same receiver and the same method.
//  - Delegate(obj, &T::Method): receiver obj, method &T::Method.
//  - Delegate(&FreeFunction): no receiver, method FreeFunction.
//  - Delegate(lambda) or Delegate(receiver, lambda): a fresh method identity; copies of the
//    delegate compare equal to it, a second delegate made from the same lambda does not.
// A delegate bound to an object with a life token (Lifetime: engine objects, event scopes) watches
// that object's life: once it is destroyed, calling the delegate does nothing (returns R{}), and
// it never equals a delegate bound to another object that was later given the same address.
// Objects whose life a delegate bound to them can watch (one unambiguous token).
template <class T>
concept HasLifeToken = std::is_base_of_v<Object, T> || std::is_convertible_v<T*, const Lifetime*>;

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
        : receiver_(MostDerived(receiver)), receiverLife_(LifeOf(receiver)), methodType_(&typeid(M)) {
        static_assert(sizeof(M) <= sizeof(methodBytes_), "member pointer too large");
        std::memcpy(methodBytes_, &method, sizeof(M));
        // A null object or method makes an empty delegate, refused where handlers are added.
        if (receiver && method)
            call_ = [receiver, method](Args... args) -> R { return (receiver->*method)(std::forward<Args>(args)...); };
    }

    Delegate(R (*function)(Args...)) : methodType_(&typeid(function)) {
        std::memcpy(methodBytes_, &function, sizeof(function));
        if (function) call_ = function;
    }

    template <class F>
        requires(std::is_invocable_r_v<R, F&, Args...> && !std::is_pointer_v<std::decay_t<F>> &&
                 !std::is_same_v<std::decay_t<F>, Delegate>)
    Delegate(F&& callable) : Delegate(static_cast<const void*>(nullptr), std::forward<F>(callable)) {}

    template <class F>
        requires(std::is_invocable_r_v<R, F&, Args...> && !std::is_same_v<std::decay_t<F>, Delegate>)
    Delegate(const void* receiver, F&& callable)
        : call_(std::forward<F>(callable)), receiver_(receiver), methodType_(&typeid(void)) {
        std::uint64_t id = NextId();
        std::memcpy(methodBytes_, &id, sizeof(id));
    }

    // A lambda bound to an object with a life token: it stops being called once the object is gone.
    template <class T, class F>
        requires(HasLifeToken<T> && std::is_invocable_r_v<R, F&, Args...> &&
                 !std::is_same_v<std::decay_t<F>, Delegate> && !std::is_member_function_pointer_v<std::decay_t<F>>)
    Delegate(T* receiver, F&& callable) : Delegate(static_cast<const void*>(MostDerived(receiver)), std::forward<F>(callable)) {
        receiverLife_ = LifeOf(receiver);
    }

    R operator()(Args... args) const {
        if (receiverLife_ && !*receiverLife_) [[unlikely]] {
            if constexpr (std::is_void_v<R>) return;
            else return R{};
        }
        return call_(std::forward<Args>(args)...);
    }
    // False once the object it is bound to has been destroyed.
    bool ReceiverAlive() const { return !receiverLife_ || *receiverLife_; }
    // The life token of the object it is bound to, as an identity; null when it has none.
    const void* ReceiverLife() const { return receiverLife_.get(); }
    explicit operator bool() const { return static_cast<bool>(call_); }

    // The object the delegate is bound to, or null.
    const void* Receiver() const { return receiver_; }

    // Same receiver and same method. Where both know the receiver's life token, it must be the
    // same life too (one made through a base without a token matches by address).
    bool SameAs(const Delegate& o) const {
        return call_ && o.call_ && receiver_ == o.receiver_ &&
               (receiverLife_ == o.receiverLife_ || !receiverLife_ || !o.receiverLife_) &&
               *methodType_ == *o.methodType_ &&
               std::memcmp(methodBytes_, o.methodBytes_, sizeof(methodBytes_)) == 0;
    }
    friend bool operator==(const Delegate& a, const Delegate& b) { return a.SameAs(b); }
    friend bool operator==(const Delegate& a, std::nullptr_t) { return !a; }

private:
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

    template <class T>
    static std::shared_ptr<const bool> LifeOf(T* receiver) {
        if (!receiver) return nullptr;
        // An engine object's token first: a component that is also an event scope has two.
        if constexpr (std::is_base_of_v<Object, T>)
            return static_cast<const Lifetime*>(static_cast<const Object*>(receiver))->alive_;
        else if constexpr (std::is_convertible_v<T*, const Lifetime*>)
            return static_cast<const Lifetime*>(receiver)->alive_;
        else
            return nullptr;
    }

    std::function<R(Args...)> call_;
    const void* receiver_ = nullptr;
    // The life token of the receiver (kept alive here, so it can be read after the object's
    // memory is gone); null for a receiver without one.
    std::shared_ptr<const bool> receiverLife_;
    const std::type_info* methodType_ = &typeid(void);
    alignas(std::uint64_t) unsigned char methodBytes_[2 * sizeof(void*)] = {};
};

}  // namespace engine
