#include "engine/core/Component.h"

#include "engine/core/HookGuard.h"
#include "engine/core/Node.h"
#include "engine/core/Task.h"
#include "engine/core/TypeName.h"

namespace engine {

Component::Component() = default;
Component::~Component() {
    // A component freed without its takedown (never attached, or freed with a node that skipped
    // it) must not leave routines that resume into its memory.
    detail::StopRoutinesHostedBy(this);
}

const std::string& Component::name() const { return node_->name(); }

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (node_) Refresh();
}

bool Component::isActiveAndEnabled() const { return enabled_ && node_ && node_->activeInHierarchy(); }

void Component::RunAwake() {
    awoken_ = true;
    detail::GuardHook("Awake", [this] { Awake(); });
}

void Component::Refresh() {
    if (IsDestroyed()) return;
    bool active = node_->activeInHierarchy();
    if (active && !awoken_) {
        RunAwake();
        if (IsDestroyed()) return;
        active = node_->activeInHierarchy();  // Awake may have deactivated its node
    }
    bool shouldBeEnabled = active && enabled_ && !destroyRequested_;
    if (shouldBeEnabled && !enabledCalled_) {
        enabledCalled_ = true;
        detail::GuardHook("OnEnable", [this] { OnEnable(); });
    } else if (!shouldBeEnabled && enabledCalled_) {
        enabledCalled_ = false;
        detail::GuardHook("OnDisable", [this] { OnDisable(); });
    }
}

void Component::TakeDown() {
    if (IsDestroyed() || tearingDown_) return;
    tearingDown_ = true;
    if (enabledCalled_) {
        enabledCalled_ = false;
        detail::GuardHook("OnDisable", [this] { OnDisable(); });
    }
    if (awoken_) detail::GuardHook("OnDestroy", [this] { OnDestroy(); });
    StopAllCoroutines();
    MarkDestroyed();
}

Coroutine Component::StartCoroutine(Task<void> routine) {
    if (IsDestroyed() || destroyRequested_) return {};
    return Spawn(std::move(routine), this);  // the routine registry records this host
}

void Component::StopCoroutine(Coroutine routine) {
    if (routine) StopRoutine(routine);
}

void Component::StopAllCoroutines() {
    detail::StopRoutinesHostedBy(this);  // StartCoroutine and Spawn(task, this) alike
}

std::size_t Component::RunningCoroutineCount() const { return detail::CountRoutinesHostedBy(this); }

std::string Component::TypeName() const { return SimpleName(typeid(*this)); }

}  // namespace engine
