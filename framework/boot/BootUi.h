#pragma once
// Internal to the boot screens; promises nothing. Lookups and label writes of the launcher and
// the UI root, kept in one place until the hierarchy and text helpers are in the tree.
#include <string>
#include <string_view>

#include "engine/core/Node.h"
#include "engine/ui/Text.h"
#include "framework/util/DebugLogger.h"

namespace framework::boot_ui {

// The node at `path` below `node`; logs an error and gives null when there is none.
inline engine::Node* PartNode(engine::Node& node, std::string_view path) {
    engine::Node* found = node.Find(path);
    if (!found) DebugLogger::LogError("GetComponent: no node at path " + std::string(path) + " below " + node.name());
    return found;
}

// The component T on the node at `path`; logs an error and gives null when there is none.
template <class T>
T* Part(engine::Node& node, std::string_view path) {
    engine::Node* found = PartNode(node, path);
    if (!found) return nullptr;
    T* c = found->GetComponent<T>();
    if (!c) DebugLogger::LogError("GetComponent: no component at path " + std::string(path) + " below " + node.name());
    return c;
}

inline void SafeActive(engine::Node* node, bool active) {
    if (node && !node->IsDestroyed() && node->activeSelf() != active) node->SetActive(active);
}

// A label's text; rich text is switched on when the text holds markup.
inline void SetText(engine::TextBase* text, std::string value) {
    if (!text) return;
    text->SetRichText(value.find('<') != std::string::npos);
    text->SetText(std::move(value));
}

}  // namespace framework::boot_ui
