#pragma once
#include <memory>

namespace engine {

template <class Signature>
class Delegate;
template <class T>
class Ref;

// A life token: a flag that reads true while its owner lives. Delegates bound to the owner and
// weak handles to it keep the flag, not the owner, so after the owner is gone they can still
// tell that it must not be called. Engine objects (nodes, components) and event scopes carry one.
class Lifetime {
protected:
    Lifetime() : alive_(std::make_shared<bool>(true)) {}
    ~Lifetime() { *alive_ = false; }
    // A copy is another object with a life of its own.
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }

    bool Alive() const { return *alive_; }
    // Ends the life early: from here on the owner counts as gone.
    void EndLife() { *alive_ = false; }
    // The token as an identity, the one Delegate::ReceiverLife gives for a delegate bound here.
    const void* LifeId() const { return alive_.get(); }

private:
    template <class Signature>
    friend class Delegate;
    template <class T>
    friend class Ref;
    std::shared_ptr<bool> alive_;
};

}  // namespace engine
