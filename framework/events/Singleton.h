#pragma once
#include <memory>
#include <string>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "engine/core/TypeName.h"
#include "framework/events/EventDispatcher.h"
#include "framework/util/DebugLogger.h"

namespace framework {

// A plain one-of-a-kind object, created on first use of Instance(). T derives from Singleton<T>
// and has a constructor without arguments. Constructing another T by hand is allowed but logs an
// error, and that object is not reachable through Instance(). It is an event scope of its own.
// Not copyable nor movable: a copy would be a second T that no one asked for.
template <class T>
class TOMEVA_API Singleton : public Dispatcher {
public:
    // The instance, made on first use. Null only while T's own constructor runs (a constructor
    // that asks for Instance() gets no half-made object).
    static T* Instance() {
        EnsureInitialised();
        return instance_;
    }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() {
        EnsureInitialised();  // does nothing while the initialisation itself is constructing T
        if (instance_)
            DebugLogger::LogError("Could not create Singleton<" + engine::SimpleTypeName<T>() + "> component twice.");
    }
    ~Singleton() override = default;

private:
    static void EnsureInitialised() {
        if (initialising_ || instance_) return;
        initialising_ = true;
        try {
            instance_ = new T();  // lives to the end of the process
        } catch (...) {
            // A constructor that throws leaves the class uninitialised, so that the next use
            // tries again instead of reading an instance that was never made.
            initialising_ = false;
            throw;
        }
        initialising_ = false;
    }

    static inline T* instance_ = nullptr;
    static inline bool initialising_ = false;
};

// A script component and event scope with the two singleton hooks, Awake (creation) and
// OnDestroy (destruction); here both do nothing. The generic base below carries the logic.
class TOMEVA_API SingletonBehaviourBase : public engine::Component, public Dispatcher {
public:
    SingletonBehaviourBase() = default;
    SingletonBehaviourBase(const SingletonBehaviourBase&) = delete;
    SingletonBehaviourBase& operator=(const SingletonBehaviourBase&) = delete;
    // Handlers bound to the component (from Awake, say) leave the bus with its memory; until
    // then its life flag keeps them from being called. Bound to the whole object, they carry
    // the address of its first base, the component.
    ~SingletonBehaviourBase() override {
        EventDispatcher::RemoveAllListeners(static_cast<const void*>(static_cast<engine::Component*>(this)));
    }

protected:
    void Awake() override {}
    void OnDestroy() override {}
};

// A one-of-a-kind script component: it claims Instance() when created, refuses a second copy,
// and keeps its node across scene changes. It must sit on a root node or on a node under one
// that carries a singleton component. Derived classes override Awake/OnDestroy and call these
// first.
template <class T>
class TOMEVA_API SingletonBehaviour : public SingletonBehaviourBase {
public:
    // The live instance, or null (a destroyed instance counts as absent). The same shape as
    // Singleton<T>::Instance().
    static T* Instance() { return instance_.Get(); }

protected:
    void Awake() override {
        if (instance_) {
            DebugLogger::LogError("Could not create SingletonBehaviour<" + engine::SimpleTypeName<T>() +
                                  "> component twice, ignore.");
            engine::Destroy(this);
            return;
        }
        engine::Node& node = GetNode();
        if (!node.parent()) {
            engine::DontDestroyOnLoad(&node);
        } else if (!node.parent()->template GetComponent<SingletonBehaviourBase>()) {
            DebugLogger::LogError(
                "SingletonBehaviour only work for root SceneNodes or SceneNodes under SingletonBehaviour SceneNodes, "
                "ignore.");
            engine::Destroy(this);
            return;
        }
        SingletonBehaviourBase::Awake();
        instance_ = engine::Ref<T>(static_cast<T*>(this));
    }

    void OnDestroy() override {
        SingletonBehaviourBase::OnDestroy();
        if (instance_.Get() == this) instance_.Reset();
    }

    // A refused duplicate is on its way out (its derived Awake still runs, then it is removed).
    bool IsRefusedDuplicate() const { return instance_.Get() != this; }

private:
    static inline engine::Ref<T> instance_;
};

}  // namespace framework
