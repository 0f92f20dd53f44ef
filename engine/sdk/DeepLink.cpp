/*
 * Keeps the list of restored-scene handlers and hands a scene to them in the order they were
 * added. Each entry has an id for removal and, if asked for, a reference to an owner whose death
 * retires it. Dead entries stay in the list until the next RestoreScene, so HandlerCount has to
 * skip them itself. DeepLink picks which SDK the callers get, falling back to a process-wide
 * in-process one.
 */
#include "engine/sdk/DeepLink.h"

#include <vector>

#include "engine/core/HookGuard.h"
#include "engine/core/Object.h"

namespace engine::sdk {

struct InProcessDeepLinkSdk::State {
    struct Entry {
        std::uint64_t id;
        Handler handler;
        // Tells a handler added without an owner, which stays until removed, from one whose owner
        // has since died; the reference tests false in both cases.
        bool owned;
        Ref<Object> owner;
    };
    std::vector<Entry> entries;
    std::uint64_t nextId = 1;
};

InProcessDeepLinkSdk::InProcessDeepLinkSdk() : state_(std::make_unique<State>()) {}
InProcessDeepLinkSdk::~InProcessDeepLinkSdk() = default;

std::uint64_t InProcessDeepLinkSdk::AddRestoreSceneHandler(Handler handler, const Object* owner) {
    std::uint64_t id = state_->nextId++;
    state_->entries.push_back({id, std::move(handler), owner != nullptr, Ref<Object>(const_cast<Object*>(owner))});
    return id;
}

void InProcessDeepLinkSdk::RemoveHandler(std::uint64_t id) {
    std::erase_if(state_->entries, [id](const State::Entry& e) { return e.id == id; });
}

void InProcessDeepLinkSdk::RestoreScene(const RestoredScene& scene) {
    std::erase_if(state_->entries, [](const State::Entry& e) { return e.owned && !e.owner; });
    // Copied: a handler may add or remove handlers.
    auto entries = state_->entries;
    for (const auto& e : entries) {
        // Checked again because a handler called earlier in this loop may have destroyed this
        // one's owner.
        if (e.owned && !e.owner) continue;
        if (e.handler) detail::GuardHook("restored scene handler", [&] { e.handler(scene); });
    }
}

std::size_t InProcessDeepLinkSdk::HandlerCount() const {
    std::size_t n = 0;
    for (const auto& e : state_->entries) n += !e.owned || e.owner;
    return n;
}

void InProcessDeepLinkSdk::Clear() { state_->entries.clear(); }

namespace {
IDeepLinkSdk* g_sdk = nullptr;
}

InProcessDeepLinkSdk& DeepLink::InProcess() {
    static auto* sdk = new InProcessDeepLinkSdk();  // lives to the end of the process
    return *sdk;
}
IDeepLinkSdk& DeepLink::Sdk() { return g_sdk ? *g_sdk : InProcess(); }
void DeepLink::SetSdk(IDeepLinkSdk* sdk) { g_sdk = sdk; }

}  // namespace engine::sdk
