/*
 * Searches a scene tree for nodes by name or predicate, gets or adds components by runtime type,
 * and wires buttons, with null and destroyed arguments turned into a null, empty or no-op result.
 * Entry points check their argument through detail::Exists and then pass a reference to the
 * recursive walkers or to _GetComponent, _GetComponentDefault and _FindComponent, which do not
 * check the start node again. The name walkers iterate children() directly, while the predicate
 * walkers iterate snapshots because foreign code runs between steps. Returned nodes are plain
 * pointers that do not keep the node alive.
 */
#include "framework/util/ExtendMethodsCore_Hierarchy.h"

#include <algorithm>

#include "framework/util/DebugLogger.h"
#include "framework/util/ExtendMethodsCore_Collections.h"

namespace framework::ExtendMethodsCore {

using engine::Component;
using engine::ComponentType;
using engine::Node;

namespace {

// Compares bytes in one pass and folds A-Z only, so plain ASCII names never reach
// detail::EqualsOrdinalIgnoreCase. With ignoreCase off it is an exact comparison.
bool NameEquals(const std::string& a, std::string_view b, bool ignoreCase) {
    if (!ignoreCase) return a == b;
    // ASCII fast path; the first non-ASCII byte hands over to the full comparison, which knows
    // that case pairs outside ASCII may differ in length.
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // The OR has its high bit set if either byte is outside ASCII, so one test covers both
        // names.
        if ((x | y) & 0x80) return detail::EqualsOrdinalIgnoreCase(a, b);
        if (x != y) {
            // The range checks matter: 'B' (66) becomes 'b' (98), but '[' (91) must stay different
            // from '{' (123), which is also 32 away.
            if (x >= 'A' && x <= 'Z') x += 32;
            if (y >= 'A' && y <= 'Z') y += 32;
            if (x != y) return false;
        }
    }
    // Reaching this point means the first n bytes matched, so equal lengths mean equal names.
    if (a.size() == b.size()) return true;
    // Unequal lengths alone do not settle it, because a non-ASCII tail needs the full comparison.
    // Only the longer name has anything left after n bytes: for "ab" and "abcd", n is 2 and rest
    // is "cd", which is pure ASCII, so the result is false.
    const std::string_view rest = a.size() > n ? std::string_view(a).substr(n) : b.substr(n);
    for (char c : rest)
        if (static_cast<unsigned char>(c) & 0x80) return detail::EqualsOrdinalIgnoreCase(a, b);
    return false;
}

// Looks at the one node's activeSelf() and not at its ancestors; whether an inactive node also
// hides its subtree is up to each walker.
bool PassesActive(const Node& n, bool includeInactive) { return includeInactive || n.activeSelf(); }

// Null is tested first, so callers may pass a type they failed to look up.
bool ValidType(const ComponentType* type) {
    return type && type->IsSubclassOf(engine::ComponentRegistry::Base());
}

// Needed by the error messages, which are also written when the type itself is null.
std::string TypeNameOr(const ComponentType* type) { return type ? type->name() : "null"; }

// Depth-first, parent before children: a child's whole subtree is searched before its next
// sibling. The start node itself is never compared.
Node* FindDepth(const Node& node, std::string_view name, bool includeInactive, bool ignoreCase) {
    for (const auto& child : node.children()) {
        if (child->IsDestroyed()) continue;
        if (NameEquals(child->name(), name, ignoreCase) && PassesActive(*child, includeInactive)) return child.get();
        // Runs for an inactive child too, so with includeInactive false an active node below an
        // inactive parent can still be found. FindByMatch differs here and skips the whole
        // subtree.
        if (Node* found = FindDepth(*child, name, includeInactive, ignoreCase)) return found;
    }
    return nullptr;
}

// Looks one level down only; among children of the same name the first that passes the activity
// test wins.
Node* SelfChild(const Node& node, std::string_view name, bool includeInactive, bool ignoreCase) {
    for (const auto& child : node.children())
        if (!child->IsDestroyed() && NameEquals(child->name(), name, ignoreCase) && PassesActive(*child, includeInactive))
            return child.get();
    return nullptr;
}

// One step of the multi-name walk: "" stays, a missing child ends the walk.
Node* Step(Node* current, std::string_view name) {
    if (!current || name.empty()) return current;
    // Both flags are true, so the multi-name walk passes through inactive nodes and ignores case.
    return SelfChild(*current, name, true, true);
}

// Names are compared exactly, case included. The walk does not go below a node whose name matches,
// so for A/Item/Item only the outer Item is collected.
void CollectByName(const Node& node, std::string_view name, bool includeInactive, std::vector<Node*>& out) {
    for (const auto& child : node.children()) {
        if (child->IsDestroyed()) continue;
        if (child->name() == name) {
            // An inactive match is left out, and its subtree is still not searched, because the
            // else branch belongs to the name test.
            if (PassesActive(*child, includeInactive)) out.push_back(child.get());
        } else {
            CollectByName(*child, name, includeInactive, out);
        }
    }
}

// The predicate is the caller's code and may destroy or move nodes while the walk runs, so each
// level walks a snapshot of its children and passes over those destroyed meanwhile.
std::vector<engine::Ref<Node>> ChildSnapshot(const Node& node) {
    std::vector<engine::Ref<Node>> out;
    out.reserve(node.childCount());
    for (const auto& child : node.children())
        if (!child->IsDestroyed()) out.emplace_back(child.get());
    return out;
}

// Once the snapshot is taken, node is not read again, so the loop survives even if the predicate
// destroys node itself. Children added to this level afterwards are not visited.
Node* FindByMatch(const Node& node, const NodeMatch& match, bool includeInactive) {
    for (const auto& ref : ChildSnapshot(node)) {
        Node* child = ref.Get();
        // Get() is null for a child destroyed by an earlier predicate call. An inactive child is
        // skipped with everything below it unless includeInactive is set.
        if (!child || !PassesActive(*child, includeInactive)) continue;
        const bool hit = match(child);
        // This must come before hit is used: child is a raw pointer, and returning it or walking
        // into it after its destruction would be invalid.
        if (!ref) continue;  // the predicate destroyed it
        if (hit) return child;
        if (Node* found = FindByMatch(*child, match, includeInactive)) return found;
    }
    return nullptr;
}

// Unlike CollectByName, a hit does not end the descent, so nested matches are all collected,
// parent before child. Refs are stored rather than pointers because later predicate calls can
// destroy nodes already in out.
void CollectByMatch(const Node& node, const NodeMatch& match, bool includeInactive, std::vector<engine::Ref<Node>>& out) {
    for (const auto& ref : ChildSnapshot(node)) {
        Node* child = ref.Get();
        if (!child || !PassesActive(*child, includeInactive)) continue;
        const bool hit = match(child);
        if (!ref) continue;
        if (hit) out.push_back(ref);
        CollectByMatch(*child, match, includeInactive, out);
    }
}

}  // namespace

// ---- detail

namespace detail {

// The common guard of the entry points: a destroyed object can still be reached through a pointer,
// so a null test alone is not enough.
bool Exists(const engine::Object* object) { return object && !object->IsDestroyed(); }

// An empty path means the node itself; otherwise the result may be null and callers must check it.
Node* Resolve(Node& node, std::string_view path) { return path.empty() ? &node : node.Find(path); }

// For a path that leads to no node. LogGetComponentMissing covers a node that was found but lacks
// the component, so the log tells the two failures apart.
void LogGetNodeNull(const std::string& typeName, std::string_view path) {
    DebugLogger::LogError("Failed to get component <!#ffffff>[" + typeName +
                          "]</>, <color=#ffff00>node is null!</color> path = <color=#ffff00>" + std::string(path) +
                          "</color>");
}

void LogGetComponentMissing(const std::string& typeName, std::string_view path) {
    DebugLogger::LogError("Failed to get component <!#ffffff>[" + typeName +
                          "]</>, <color=#ffffff>component not exist!</color> path = <color=#ffffff>" +
                          std::string(path) + "</color>");
}

void LogAddNodeNull(const std::string& typeName, std::string_view path) {
    DebugLogger::LogError("Failed to add component <!#ffff00>[" + typeName +
                          "]</>, <color=#ffff00>node is null!</color> path = <color=#ffff00>" + std::string(path) +
                          "</color>");
}

}  // namespace detail

// ---- lookups

Node* Find_(Node* node, std::string_view name, bool includeInactive, bool ignoreCase) {
    if (!detail::Exists(node) || name.empty()) return nullptr;
    return FindDepth(*node, name, includeInactive, ignoreCase);
}

// Prefers a direct child over a deeper match. If the node has children A and X, and A also has a
// child X, this returns the node's own X, while Find_ returns the one under A.
Node* FindOrderDepth(Node* node, std::string_view name, bool includeInactive, bool ignoreCase) {
    if (!detail::Exists(node) || name.empty() || node->childCount() == 0) return nullptr;
    if (Node* direct = SelfChild(*node, name, includeInactive, ignoreCase)) return direct;
    // The direct children have already been ruled out, and FindDepth starts below the node it is
    // given, so none is compared twice. Below the first level the order is depth-first again, not
    // level by level.
    for (const auto& child : node->children())
        if (!child->IsDestroyed())
            if (Node* found = FindDepth(*child, name, includeInactive, ignoreCase)) return found;
    return nullptr;
}

// An empty name returns node itself, where Find_ and FindOrderDepth return null.
Node* FindIgnoreCase(Node* node, std::string_view name) {
    if (!detail::Exists(node)) return nullptr;
    return Step(node, name);
}

Node* FindIgnoreCase(Node* node, std::string_view name0, std::string_view name1) {
    if (!detail::Exists(node)) return nullptr;
    // Step passes a null through, so a missing name0 gives null without a check between the steps.
    return Step(Step(node, name0), name1);
}

Node* FindIgnoreCase(Node* node, std::string_view name0, std::string_view name1, std::string_view name2) {
    if (!detail::Exists(node)) return nullptr;
    return Step(Step(Step(node, name0), name1), name2);
}

Node* FindIgnoreCase(Node* node, std::string_view name0, std::string_view name1, std::string_view name2,
                     std::string_view name3) {
    if (!detail::Exists(node)) return nullptr;
    return Step(Step(Step(Step(node, name0), name1), name2), name3);
}

// An empty list gives null, but a list holding only empty strings gives node, since each of those
// steps stays in place.
Node* FindIgnoreCase(Node* node, std::span<const std::string> names) {
    if (!detail::Exists(node) || names.empty()) return nullptr;
    Node* current = node;
    for (const std::string& name : names)
        if (!(current = Step(current, name))) return nullptr;
    return current;
}

// An empty optional means unusable arguments; an empty vector means the search ran and found
// nothing.
std::optional<std::vector<Node*>> FindChildren(Node* node, std::string_view name, bool includeInactive) {
    if (!detail::Exists(node) || name.empty()) return std::nullopt;
    std::vector<Node*> out;
    CollectByName(*node, name, includeInactive, out);
    return out;
}

Node* Find(Node* node, const NodeMatch& match, bool includeInactive) {
    if (!detail::Exists(node) || !match) return nullptr;
    return FindByMatch(*node, match, includeInactive);
}

// Keeps the same split as the name overload: nullopt for a dead node or an empty predicate, an
// empty vector for no match.
std::optional<std::vector<Node*>> FindChildren(Node* node, const NodeMatch& match, bool includeInactive) {
    if (!detail::Exists(node) || !match) return std::nullopt;
    std::vector<engine::Ref<Node>> found;
    CollectByMatch(*node, match, includeInactive, found);
    // A later call of the predicate may have destroyed an earlier match.
    std::vector<Node*> out;
    for (const auto& ref : found)
        if (Node* n = ref.Get()) out.push_back(n);
    return out;
}

// An empty name is not rejected here, so it matches a child whose name is empty.
Node* FindSelfChild(Node* node, std::string_view name, bool includeInactive, bool ignoreCase) {
    if (!detail::Exists(node)) return nullptr;
    return SelfChild(*node, name, includeInactive, ignoreCase);
}

// Inactive children are included; only destroyed ones are left out.
std::vector<Node*> GetSelfChildren(Node* node) {
    std::vector<Node*> out;
    if (!detail::Exists(node)) return out;
    for (const auto& child : node->children())
        if (!child->IsDestroyed()) out.push_back(child.get());
    return out;
}

std::string GetPath(const Component* component) {
    if (!detail::Exists(component)) return {};
    return component->GetNode().Path();
}

// Builds the path upwards and stops before the nearest ancestor named root, ignoring case. For
// UI/Panel/Button, root "ui" gives "Panel/Button". If no ancestor matches, the path runs from the
// topmost node.
std::string GetPath(const Component* component, std::string_view root) {
    if (!detail::Exists(component)) return {};
    const Node& node = component->GetNode();
    std::string path = node.name();
    // Starts at the parent, so the component's own node is always part of the path, even when it
    // bears the root name.
    for (const Node* n = node.parent(); n; n = n->parent()) {
        if (detail::EqualsOrdinalIgnoreCase(n->name(), root)) break;
        path = n->name() + "/" + path;
    }
    return path;
}

// ---- components, untyped

Component* _GetComponent(Node& node, const ComponentType* type, std::string_view path) {
    if (!ValidType(type)) {
        DebugLogger::LogError("Failed to get component <!#ffff00>[" + TypeNameOr(type) +
                              "]</>, <color=#ffff00>type is invalid!</color> path = <color=#ffff00>" +
                              std::string(path) + "</color>");
        return nullptr;
    }
    // The first component that is an instance of type wins, in the order GetAllComponents()
    // returns them.
    auto find = [type](Node& n) -> Component* {
        for (Component* c : n.GetAllComponents())
            if (type->IsInstance(*c)) return c;
        return nullptr;
    };
    // With an empty path a missing component returns null without a log entry; only a lookup
    // through a path reports what was missing.
    if (path.empty()) return find(node);
    Node* target = node.Find(path);
    if (!target) {
        detail::LogGetNodeNull(type->name(), path);
        return nullptr;
    }
    if (Component* c = find(*target)) return c;
    detail::LogGetComponentMissing(type->name(), path);
    return nullptr;
}

// Get-or-add: an existing instance is returned first, so repeated calls do not pile up components.
// A path that leads nowhere is logged and creates no node.
Component* _GetComponentDefault(Node& node, const ComponentType* type, std::string_view path) {
    if (!ValidType(type)) {
        DebugLogger::LogError("Failed to add component <!#ffff00>[" + TypeNameOr(type) +
                              "]</>, <color=#ffffff>type is invalid!</color> path = <color=#ffff00>" +
                              std::string(path) + "</color>");
        return nullptr;
    }
    Node* target = detail::Resolve(node, path);
    if (!target) {
        DebugLogger::LogError("Failed to add component <!#ffff00>[" + type->name() +
                              "]</>, <color=#ffffff>node is null!</color> path = <color=#ffff00>" +
                              std::string(path) + "</color>");
        return nullptr;
    }
    for (Component* c : target->GetAllComponents())
        if (type->IsInstance(*c)) return c;
    return type->AddTo(*target);
}

// The quiet lookup: a missing node or component gives null without a log entry, and only an
// invalid type is reported.
Component* _FindComponent(Node& node, const ComponentType* type, std::string_view path) {
    if (!ValidType(type)) {
        DebugLogger::LogError("Failed to Find component <!#ffff00>[" + TypeNameOr(type) +
                              "]</>, <color=#ffff00>type is invalid!</color> path = <color=#ffff00>" +
                              std::string(path) + "</color>");
        return nullptr;
    }
    Node* target = detail::Resolve(node, path);
    if (!target) return nullptr;
    for (Component* c : target->GetAllComponents())
        if (type->IsInstance(*c)) return c;
    return nullptr;
}

// A null or destroyed start returns null before the type is examined, so even an invalid type is
// not logged in that case. The wrappers below follow the same rule.
Component* GetComponent(Node* node, const ComponentType* type, std::string_view path) {
    return detail::Exists(node) ? _GetComponent(*node, type, path) : nullptr;
}
Component* GetComponent(Component* component, const ComponentType* type, std::string_view path) {
    return detail::Exists(component) ? _GetComponent(component->GetNode(), type, path) : nullptr;
}
Component* GetComponentDefault(Node* node, const ComponentType* type, std::string_view path) {
    return detail::Exists(node) ? _GetComponentDefault(*node, type, path) : nullptr;
}
Component* GetComponentDefault(Component* component, const ComponentType* type, std::string_view path) {
    return detail::Exists(component) ? _GetComponentDefault(component->GetNode(), type, path) : nullptr;
}
Component* FindComponent(Node* node, const ComponentType* type, std::string_view path) {
    return detail::Exists(node) ? _FindComponent(*node, type, path) : nullptr;
}
Component* FindComponent(Component* component, const ComponentType* type, std::string_view path) {
    return detail::Exists(component) ? _FindComponent(component->GetNode(), type, path) : nullptr;
}

// ---- node state and UI access

void SafeActive(Node* node, bool active) {
    if (detail::Exists(node)) node->SetActive(active);
}

void SafeActive(Component* component, bool active) {
    if (detail::Exists(component)) component->GetNode().SetActive(active);
}

engine::RectPlacement* rectPlacement(Node* node) {
    return detail::Exists(node) ? node->GetComponent<engine::RectPlacement>() : nullptr;
}

engine::RectPlacement* rectPlacement(Component* component) {
    return detail::Exists(component) ? component->GetNode().GetComponent<engine::RectPlacement>() : nullptr;
}

void SetInteractable(engine::Button* button, bool enable, bool raycast) {
    if (!detail::Exists(button)) return;
    button->SetInteractable(enable);
    // With raycast false the graphic's raycast target keeps its present state; with true it
    // follows enable in both directions.
    if (raycast)
        if (engine::Graphic* g = button->targetGraphic()) g->SetRaycastTarget(enable);
}

void AddListener(engine::Button* button, engine::Delegate<void()> call) {
    if (!detail::Exists(button)) {
        DebugLogger::LogError("Failed to add Button listener, button is null.");
        return;
    }
    button->onClick.AddListener(std::move(call));
}

namespace {

// Takes the delegate by rvalue reference and moves from it only once the button is known to exist.
// Callers can pass a lookup result straight in, since null is handled here.
engine::Button* WireButton(engine::Button* button, engine::Delegate<void()>&& call, std::string_view path) {
    if (!button) {
        DebugLogger::LogError("Failed to find Button component! path = <color=#ffffff>" + std::string(path) + "</color>");
        return nullptr;
    }
    button->onClick.AddListener(std::move(call));
    return button;
}

void LogNullReceiver(const char* what, std::string_view path) {
    DebugLogger::LogError(std::string(what) + " is null! path = <color=#ffffff>" + std::string(path) + "</color>");
}

}  // namespace

engine::Button* AddButtonListener(Node* node, engine::Delegate<void()> call, std::string_view path) {
    bool exists = detail::Exists(node);
    if (!call || !exists) {
        // If both the node and the callback are missing, the message names the node, because
        // exists is what picks the text.
        LogNullReceiver(exists ? "Callback" : "SceneNode", path);
        return nullptr;
    }
    return WireButton(GetComponent<engine::Button>(node, path), std::move(call), path);
}

engine::Button* AddButtonListener(Component* component, engine::Delegate<void()> call, std::string_view path) {
    bool exists = detail::Exists(component);
    if (!call || !exists) {
        LogNullReceiver(exists ? "Callback" : "Component", path);
        return nullptr;
    }
    // A component that is itself a Button is wired directly, so on a node with several buttons the
    // listener goes to the one passed in and not to the first found. Any other component falls
    // through to the lookup, with call not yet moved from.
    if (path.empty())
        if (auto* self = dynamic_cast<engine::Button*>(component)) return WireButton(self, std::move(call), path);
    return WireButton(GetComponent<engine::Button>(component, path), std::move(call), path);
}

void SetKeyWord(engine::Material* material, std::string_view keyword, bool enable) {
    if (!material) return;
    if (enable)
        material->EnableKeyword(keyword);
    else
        material->DisableKeyword(keyword);
}

std::shared_ptr<engine::Sprite> ToSprite(const std::shared_ptr<engine::Texture2D>& texture) {
    if (!texture) return nullptr;
    // The rect spans the whole texture: 256 by 128 pixels gives 0, 0, 256, 128.
    engine::Rect rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    return engine::Sprite::Create(texture, rect, {0.5f, 0.5f});
}

}  // namespace framework::ExtendMethodsCore
