#include "engine/java/JavaMessages.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/HookGuard.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"

namespace engine::java {

namespace {

struct Message {
    std::string node, method, text;
};

struct Entry {
    Ref<Component> receiver;
    std::string method;
    JavaMessages::Handler handler;
};

// The queue is filled by Java threads and emptied by the main thread.
std::mutex g_queueMutex;
std::deque<Message> g_queue;
std::size_t g_queuedBytes = 0;  // text bytes in g_queue
std::atomic<std::size_t> g_dropped{0};

// Main thread only.
std::vector<Entry> g_entries;
bool g_hooked = false;

void EnsureHook() {
    if (g_hooked) return;
    g_hooked = true;
    FrameLoop::AddHook(FramePhase::BeforeUpdate, [] { JavaMessages::DeliverQueued(); });
}

// The receivers of a message on `node`, copied: a handler may register or unregister others.
std::vector<Entry> ReceiversOn(const Node* node, const std::string& method) {
    std::vector<Entry> out;
    for (const Entry& e : g_entries)
        if (e.method == method && e.receiver && e.receiver->node() == node) out.push_back(e);
    return out;
}

// The node of that name or path that takes the method: the one SceneManager::Find gives, or,
// when that one has no receiver for it, the first other node of that path that has one. A scene
// may place a second node of a bridge's name (the singleton refuses its component, the node
// stays); Java must still reach the bridge that lives.
Node* ReceivingNode(const std::string& path, const std::string& method) {
    Node* found = SceneManager::Find(path);
    if (!found || !ReceiversOn(found, method).empty()) return found;
    std::string_view wanted = path;
    while (wanted.starts_with('/')) wanted.remove_prefix(1);
    for (const Entry& e : g_entries)
        if (e.method == method && e.receiver && e.receiver->node()->Path() == wanted) return e.receiver->node();
    return found;
}

void Deliver(const Message& m) {
    Node* node = m.node.empty() ? nullptr : ReceivingNode(m.node, m.method);
    if (!node) {
        Log::Warning("Java message " + m.method + " for the unknown node \"" + m.node + "\" dropped");
        return;
    }
    std::vector<Entry> targets = ReceiversOn(node, m.method);
    if (targets.empty()) {
        Log::Warning("Java message " + m.method + " for the node \"" + m.node +
                     "\" dropped: no component there takes it (JavaMessages::Register)");
        return;
    }
    for (const Entry& e : targets) {
        if (!e.receiver) continue;  // destroyed by an earlier handler
        detail::GuardHook(("Java message " + m.method).c_str(), [&] { e.handler(m.text); });
    }
}

}  // namespace

void JavaMessages::Register(Component* receiver, const std::string& method, Handler handler) {
    EnsureHook();
    if (!receiver || !handler) return;
    std::erase_if(g_entries, [&](const Entry& e) { return !e.receiver || (e.receiver == receiver && e.method == method); });
    g_entries.push_back({Ref<Component>(receiver), method, std::move(handler)});
}

void JavaMessages::Unregister(Component* receiver, const std::string& method) {
    std::erase_if(g_entries, [&](const Entry& e) { return !e.receiver || (e.receiver == receiver && e.method == method); });
}

void JavaMessages::Send(std::string node, std::string method, std::string text) {
    std::lock_guard lock(g_queueMutex);
    const std::size_t bytes = node.size() + method.size() + text.size();
    if (text.size() > kMaxTextBytes || g_queue.size() >= kMaxQueued || bytes > kMaxQueuedBytes - g_queuedBytes) {
        ++g_dropped;
        return;
    }
    g_queuedBytes += bytes;
    g_queue.push_back({std::move(node), std::move(method), std::move(text)});
}

void JavaMessages::CountDropped() { ++g_dropped; }

void JavaMessages::DeliverQueued() {
    EnsureHook();
    std::deque<Message> batch;
    {
        std::lock_guard lock(g_queueMutex);
        batch.swap(g_queue);
        g_queuedBytes = 0;
    }
    if (std::size_t dropped = g_dropped.exchange(0))
        Log::Warning(std::to_string(dropped) + " Java message(s) dropped: over " + std::to_string(kMaxTextBytes) +
                     " bytes, or more than " + std::to_string(kMaxQueued) + " messages or " +
                     std::to_string(kMaxQueuedBytes) + " bytes waiting in one frame");
    std::erase_if(g_entries, [](const Entry& e) { return !e.receiver; });
    for (const Message& m : batch) Deliver(m);
}

std::size_t JavaMessages::QueuedCount() {
    std::lock_guard lock(g_queueMutex);
    return g_queue.size();
}

void JavaMessages::Reset() {
    {
        std::lock_guard lock(g_queueMutex);
        g_queue.clear();
        g_queuedBytes = 0;
    }
    g_dropped = 0;
    g_entries.clear();
}

}  // namespace engine::java
