#pragma once
#include <memory>
#include <string>

#include "engine/Export.h"
#include "engine/core/Lifetime.h"

namespace engine {

// Base of everything that lives in a scene (nodes and components). An object can be destroyed
// while other code still points at it; such code holds a Ref<T>, which reads as empty from then on.
class TOMEVA_API Object : public Lifetime {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // True once destruction has begun (deferred destroys count from the request onwards only
    // when they run; see Destroy).
    bool IsDestroyed() const { return !Alive(); }

protected:
    // Called by the owner when the object is taken down, before its memory goes.
    void MarkDestroyed() { EndLife(); }
};

// A weak handle to a scene object: empty once the object is destroyed, never dangling.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : object_(object) {
        // Through Object: a component that is also an event scope carries a second token.
        if (object) life_ = static_cast<const Lifetime*>(static_cast<const Object*>(object))->alive_;
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}

    // The object, or null when it was never set or has been destroyed.
    T* Get() const {
        auto life = life_.lock();
        return life && *life ? object_ : nullptr;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    // Same object (a destroyed object still compares equal to another Ref of it, but not to a
    // new object that was given its address).
    friend bool operator==(const Ref& a, const Ref& b) {
        return a.object_ == b.object_ && !a.life_.owner_before(b.life_) && !b.life_.owner_before(a.life_);
    }
    friend bool operator==(const Ref& a, const T* b) { return a.Get() == b; }
    void Reset() { *this = Ref(); }

private:
    T* object_ = nullptr;
    std::weak_ptr<bool> life_;
};

}  // namespace engine
