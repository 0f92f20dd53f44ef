#pragma once
// Hierarchy and component helpers: finding nodes by name, path or predicate, building a node's
// path, fetching, adding or probing components by path, switching nodes on and off safely,
// wiring button clicks and reaching a node's rect placement.
//
// Receivers: an engine::Node carries its own placement, so the node and placement forms are one
// Node* form here; the component form takes any component of the node. A null or destroyed
// receiver counts as absent. Names and paths are UTF-8; an empty path means the receiver itself.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Export.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Delegate.h"
#include "engine/core/Image.h"
#include "engine/core/Node.h"
#include "engine/core/TypeName.h"
#include "engine/ui/Button.h"
#include "engine/ui/Material.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/Sprite.h"

namespace framework::ExtendMethodsCore {

using NodeMatch = std::function<bool(engine::Node*)>;

// ---- lookups

// First descendant in depth-first pre-order whose name matches and that passes the active test
// (includeInactive, or its own flag set); inactive nodes are still searched below.
TOMEVA_API engine::Node* Find_(engine::Node* node, std::string_view name, bool includeInactive = true,
                               bool ignoreCase = true);
// A matching direct child first; else Find_ within each child in turn.
TOMEVA_API engine::Node* FindOrderDepth(engine::Node* node, std::string_view name, bool includeInactive = true,
                                        bool ignoreCase = true);
// The first direct child named `name` ignoring case (no active test); the node itself for "".
TOMEVA_API engine::Node* FindIgnoreCase(engine::Node* node, std::string_view name);
// Walks down one direct child per non-empty name; absent as soon as one is missing.
TOMEVA_API engine::Node* FindIgnoreCase(engine::Node* node, std::string_view name0, std::string_view name1);
TOMEVA_API engine::Node* FindIgnoreCase(engine::Node* node, std::string_view name0, std::string_view name1,
                                        std::string_view name2);
TOMEVA_API engine::Node* FindIgnoreCase(engine::Node* node, std::string_view name0, std::string_view name1,
                                        std::string_view name2, std::string_view name3);
// The array form: absent for an empty array (empty entries inside it are skipped).
TOMEVA_API engine::Node* FindIgnoreCase(engine::Node* node, std::span<const std::string> names);
// The matching nodes nearest to node on every branch (ordinal names); nothing for an absent node
// or an empty name.
TOMEVA_API std::optional<std::vector<engine::Node*>> FindChildren(engine::Node* node, std::string_view name,
                                                                  bool includeInactive = true);
// First descendant in pre-order for which match is true; children failing the active test are
// skipped with their subtrees.
TOMEVA_API engine::Node* Find(engine::Node* node, const NodeMatch& match, bool includeInactive = true);
// Every such descendant, nested matches included, in pre-order; nothing for an absent node or match.
TOMEVA_API std::optional<std::vector<engine::Node*>> FindChildren(engine::Node* node, const NodeMatch& match,
                                                                  bool includeInactive = true);
// The first direct child whose name matches and that passes the active test.
TOMEVA_API engine::Node* FindSelfChild(engine::Node* node, std::string_view name, bool includeInactive = true,
                                       bool ignoreCase = true);
// A new list of the direct children in order (empty for an absent node).
TOMEVA_API std::vector<engine::Node*> GetSelfChildren(engine::Node* node);
// Names from the top of the hierarchy down to the component's node, joined with "/"; with root,
// ending below the nearest ancestor named root (ignoring case). "" for an absent component.
TOMEVA_API std::string GetPath(const engine::Component* component);
TOMEVA_API std::string GetPath(const engine::Component* component, std::string_view root);

// ---- components, untyped (a type from the component type registry)

TOMEVA_API engine::Component* GetComponent(engine::Node* node, const engine::ComponentType* type, std::string_view path);
TOMEVA_API engine::Component* GetComponent(engine::Component* component, const engine::ComponentType* type,
                                           std::string_view path);
TOMEVA_API engine::Component* GetComponentDefault(engine::Node* node, const engine::ComponentType* type,
                                                  std::string_view path = {});
TOMEVA_API engine::Component* GetComponentDefault(engine::Component* component, const engine::ComponentType* type,
                                                  std::string_view path = {});
TOMEVA_API engine::Component* FindComponent(engine::Node* node, const engine::ComponentType* type, std::string_view path);
TOMEVA_API engine::Component* FindComponent(engine::Component* component, const engine::ComponentType* type,
                                            std::string_view path);

// The logic behind the public forms (the receiver exists); not for callers.
TOMEVA_API engine::Component* _GetComponent(engine::Node& node, const engine::ComponentType* type, std::string_view path);
TOMEVA_API engine::Component* _GetComponentDefault(engine::Node& node, const engine::ComponentType* type,
                                                   std::string_view path);
TOMEVA_API engine::Component* _FindComponent(engine::Node& node, const engine::ComponentType* type, std::string_view path);

namespace detail {
TOMEVA_API bool Exists(const engine::Object* object);
// The node at path below node ("" is node itself), or null.
TOMEVA_API engine::Node* Resolve(engine::Node& node, std::string_view path);
TOMEVA_API void LogGetNodeNull(const std::string& typeName, std::string_view path);
TOMEVA_API void LogGetComponentMissing(const std::string& typeName, std::string_view path);
TOMEVA_API void LogAddNodeNull(const std::string& typeName, std::string_view path);
// The simple name of a component type as the messages show it.
template <class T>
std::string TypeNameOf() {
    if (const engine::ComponentType* t = engine::ComponentRegistry::Of<T>()) return t->name();
    return engine::SimpleTypeName<T>();
}
}  // namespace detail

// ---- components, typed

// T may be engine::Node: a node is its own placement, so that form fetches the node at the path
// (and logs a missing one like any other lookup).
template <class T>
T* _GetComponent(engine::Node& node, std::string_view path) {
    constexpr bool kPlacement = std::is_same_v<T, engine::Node>;
    if (path.empty()) {
        if constexpr (kPlacement) return &node;
        else return node.GetComponent<T>();
    }
    engine::Node* target = detail::Resolve(node, path);
    if (!target) {
        detail::LogGetNodeNull(detail::TypeNameOf<T>(), path);
        return nullptr;
    }
    if constexpr (kPlacement) {
        return target;
    } else {
        if (T* c = target->GetComponent<T>()) return c;
        detail::LogGetComponentMissing(detail::TypeNameOf<T>(), path);
        return nullptr;
    }
}

template <class T>
T* _GetComponentDefault(engine::Node& node, std::string_view path) {
    engine::Node* target = detail::Resolve(node, path);
    if (!target) {
        detail::LogAddNodeNull(detail::TypeNameOf<T>(), path);
        return nullptr;
    }
    if (T* c = target->GetComponent<T>()) return c;
    return target->AddComponent<T>();
}

template <class T>
T* _FindComponent(engine::Node& node, std::string_view path) {
    engine::Node* target = detail::Resolve(node, path);
    return target ? target->GetComponent<T>() : nullptr;
}

template <class T>
T* GetComponent(engine::Node* node, std::string_view path) {
    return detail::Exists(node) ? _GetComponent<T>(*node, path) : nullptr;
}
template <class T>
T* GetComponent(engine::Component* component, std::string_view path) {
    return detail::Exists(component) ? _GetComponent<T>(component->GetNode(), path) : nullptr;
}
template <class T>
T* GetComponentDefault(engine::Node* node, std::string_view path = {}) {
    return detail::Exists(node) ? _GetComponentDefault<T>(*node, path) : nullptr;
}
template <class T>
T* GetComponentDefault(engine::Component* component, std::string_view path = {}) {
    return detail::Exists(component) ? _GetComponentDefault<T>(component->GetNode(), path) : nullptr;
}
template <class T>
T* FindComponent(engine::Node* node, std::string_view path) {
    return detail::Exists(node) ? _FindComponent<T>(*node, path) : nullptr;
}
template <class T>
T* FindComponent(engine::Component* component, std::string_view path) {
    return detail::Exists(component) ? _FindComponent<T>(component->GetNode(), path) : nullptr;
}

// ---- node state and UI access

TOMEVA_API void SafeActive(engine::Node* node, bool active);
TOMEVA_API void SafeActive(engine::Component* component, bool active);
// The node's rect placement when it is a UI node, else null.
TOMEVA_API engine::RectPlacement* rectPlacement(engine::Node* node);
TOMEVA_API engine::RectPlacement* rectPlacement(engine::Component* component);
// Sets the interactable switch and, with raycast, the target graphic's raycast-target switch.
TOMEVA_API void SetInteractable(engine::Button* button, bool enable, bool raycast = true);
// Adds call to the button's click event ("Failed to add Button listener, button is null." otherwise).
TOMEVA_API void AddListener(engine::Button* button, engine::Delegate<void()> call);
// Finds the button (the receiver itself for a button with an empty path, else by path) and adds
// call to its click event; the button, or null with an error line.
TOMEVA_API engine::Button* AddButtonListener(engine::Node* node, engine::Delegate<void()> call,
                                             std::string_view path = {});
TOMEVA_API engine::Button* AddButtonListener(engine::Component* component, engine::Delegate<void()> call,
                                             std::string_view path = {});
TOMEVA_API void SetKeyWord(engine::Material* material, std::string_view keyword, bool enable);
// A sprite over the whole texture, pivot (0.5, 0.5), the default pixels per unit; null for null.
TOMEVA_API std::shared_ptr<engine::Sprite> ToSprite(const std::shared_ptr<engine::Texture2D>& texture);

}  // namespace framework::ExtendMethodsCore
