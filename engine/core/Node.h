#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace engine {

class Scene;

// A scene node: name, own active flag, parent, ordered children, components and a placement
// (local position, rotation and scale; world values are derived through the parents).
// Nodes are owned by their parent, or by their scene when they are roots.
class TOMEVA_API Node : public Object {
public:
    // Creates a node under `parent`, or a root of the active scene when parent is null.
    static Node* Create(std::string name, Node* parent = nullptr);
    ~Node() override;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    int layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }

    // --- activity
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    // --- hierarchy
    Node* parent() const { return parent_; }
    Node* root();
    Scene* scene() const;
    std::size_t childCount() const { return children_.size(); }
    Node* GetChild(std::size_t index) const;  // null when out of range
    const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);  // clamped to the valid range
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // Moves under a new parent (null: a root of this node's scene). With worldPositionStays the
    // world placement is kept by adjusting the local one. Refuses to make a cycle.
    bool SetParent(Node* parent, bool worldPositionStays = true);
    bool IsChildOf(const Node* ancestor) const;  // true for itself too
    // Relative path lookup: "a/b/c" below this node; "" is this node. Null when not found.
    Node* Find(std::string_view path) const;
    // Path from the root, names joined by "/".
    std::string Path() const;

    // --- placement
    Vector3 localPosition() const { return localPosition_; }
    void SetLocalPosition(const Vector3& p) { localPosition_ = p; }
    Quaternion localRotation() const { return localRotation_; }
    void SetLocalRotation(const Quaternion& q) { localRotation_ = q; }
    Vector3 localEulerAngles() const { return localRotation_.EulerAngles(); }
    void SetLocalEulerAngles(const Vector3& e) { localRotation_ = Quaternion::Euler(e); }
    Vector3 localScale() const { return localScale_; }
    void SetLocalScale(const Vector3& s) { localScale_ = s; }
    Vector3 position() const;
    void SetPosition(const Vector3& world);
    Quaternion rotation() const;
    void SetRotation(const Quaternion& world);
    Vector3 eulerAngles() const { return rotation().EulerAngles(); }
    void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }
    Vector3 lossyScale() const;
    Vector3 TransformPoint(const Vector3& local) const;
    Vector3 InverseTransformPoint(const Vector3& world) const;

    // --- components
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = owned.get();
        Attach(std::move(owned));
        return raw;
    }
    // First live component of type T (or derived), else null.
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (!c->destroyRequested_)
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (!c->destroyRequested_)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // Depth first, this node first; includeInactive also visits inactive nodes.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (auto& child : children_)
            if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const Node* n = this; n; n = n->parent_)
            if (auto* t = n->GetComponent<T>()) return t;
        return nullptr;
    }
    std::vector<Component*> GetAllComponents() const;

    // Copies this node and its subtree (names, activity, placement; components are not copied).
    Node* CloneTree(Node* parent) const;

private:
    friend class Component;
    friend class Scene;
    friend class SceneManager;
    friend class ObjectLife;
    friend class FrameLoop;

    explicit Node(std::string name);
    void Attach(std::unique_ptr<Component> component);
    void RefreshHierarchy();  // activity changed somewhere above or here
    std::unique_ptr<Node> Detach();
    Node* CloneInto(Node* parent) const;  // CloneTree's walk
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto* t : GetComponents<T>()) out.push_back(t);
        for (auto& child : children_) child->CollectInChildren<T>(out, includeInactive);
    }

    std::string name_;
    int layer_ = 0;
    bool activeSelf_ = true;
    bool destroyRequested_ = false;
    bool tearingDown_ = false;  // its destruction is running (see ObjectLife)
    Node* parent_ = nullptr;
    Scene* scene_ = nullptr;  // for roots; children ask their root
    std::vector<std::unique_ptr<Node>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::One();
};

}  // namespace engine
