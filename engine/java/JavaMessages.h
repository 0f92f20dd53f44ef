#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "engine/Export.h"

namespace engine {
class Component;
}

namespace engine::java {

// Java-to-scene messages: Java calls the native TomevaPlayer.SendMessage(node, method, text) on
// any thread; the message is queued and delivered on the main thread at the next frame tick to
// the handlers that components of the node found by that name (or path) registered under that
// method name; when several nodes have that path, to the first that has a handler for it.
// Nothing else is reachable by name: a message for an unknown node, or one whose node has no
// handler for the method, is logged and dropped.
class TOMEVA_API JavaMessages {
public:
    using Handler = std::function<void(const std::string& text)>;

    // Longest text accepted, most messages and most text bytes held between two frames; a
    // message over any bound is dropped (and counted in the next delivery's log line).
    static constexpr std::size_t kMaxTextBytes = 8u << 20;
    static constexpr std::size_t kMaxQueued = 4096;
    static constexpr std::size_t kMaxQueuedBytes = 32u << 20;

    // Registers `handler` for messages `method` sent to `receiver`'s node, replacing the
    // receiver's earlier handler of that name. It goes when the receiver is destroyed.
    static void Register(Component* receiver, const std::string& method, Handler handler);
    static void Unregister(Component* receiver, const std::string& method);

    // Queues a message the way Java does (any thread).
    static void Send(std::string node, std::string method, std::string text);
    // Counts a message refused before it was sent (the bridge measures Java's strings before it
    // copies them); it shows in the next delivery's log line like any other dropped message.
    static void CountDropped();
    // Delivers what was queued; a frame hook calls it once per frame (registered by the first
    // Register or by the JVM's start).
    static void DeliverQueued();
    static std::size_t QueuedCount();
    // Forgets every handler and queued message (tests).
    static void Reset();
};

}  // namespace engine::java
