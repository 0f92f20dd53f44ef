#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/Export.h"
#include "engine/core/Object.h"

namespace engine {

class Node;
template <class T>
class Task;

// Handle of a routine started on a component; 0 is "none".
struct Coroutine {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(Coroutine, Coroutine) = default;
};

// A script component attached to a node. The engine calls the hooks in this order:
// Awake when it is created on an active node (or when its node first becomes active),
// OnEnable whenever it becomes enabled and active, Start once before its first Update,
// Update and LateUpdate every frame while enabled and active, OnDisable when it stops being
// so, OnDestroy when it is destroyed (only if Awake ran).
class TOMEVA_API Component : public Object {
public:
    Component();
    ~Component() override;

    Node& GetNode() const { return *node_; }
    Node* node() const { return node_; }
    const std::string& name() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, and its node is active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Routines hosted here stop when the component is destroyed or asked to.
    // Member coroutines: StartCoroutine(Run()). A lambda coroutine is passed uncalled, so the
    // routine keeps it and its captures: StartCoroutine([s]() -> Task<void> { ... }). Calling
    // a capturing lambda temporary into the first form is refused with an error line (its
    // captures would be gone at the first wait). The second form is defined in Task.h.
    Coroutine StartCoroutine(Task<void> routine);
    template <class F>
        requires std::is_invocable_v<std::decay_t<F>&>
    Coroutine StartCoroutine(F&& routineFactory);
    void StopCoroutine(Coroutine routine);
    void StopAllCoroutines();
    std::size_t RunningCoroutineCount() const;

    // The simple class name, used in log lines ("Main", "UiManager").
    virtual std::string TypeName() const;

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // Application focus and pause notifications, sent to every live component.
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationPause(bool /*paused*/) {}

private:
    friend class Node;
    friend class FrameLoop;
    friend class ObjectLife;

    // Brings the lifecycle in line with enabled_ and the node's state.
    void Refresh();
    void RunAwake();
    void TakeDown();  // OnDisable/OnDestroy, stop routines, mark destroyed

    Node* node_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not yet
    bool started_ = false;
    bool destroyRequested_ = false;
    bool tearingDown_ = false;  // TakeDown is running; a second destroy from its hooks does nothing
};

}  // namespace engine
