/*
 * Keeps the node tree: each node sits in exactly one owning list, its parent's children or its
 * scene's roots, and points back up through a raw parent pointer. World placement is computed on
 * demand by walking up the parents, so nothing cached can go stale when an ancestor moves. Changes
 * of activity or parent end in RefreshHierarchy, which carries them down to the components. Those
 * hooks may change the tree, so the walk holds Refs and not raw pointers.
 */
#include "engine/core/Node.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace engine {

Node::Node(std::string name) : name_(std::move(name)) {}

Node::~Node() = default;

Node* Node::Create(std::string name, Node* parent) {
    std::unique_ptr<Node> owned(new Node(std::move(name)));
    Node* raw = owned.get();
    if (parent && parent->IsDestroyed()) {
        // Its memory goes soon, and with it anything below it, unvisited by the hooks.
        Log::Error("Node::Create: parent of '" + raw->name_ + "' is destroyed; created as a root of the active scene instead");
        parent = nullptr;
    }
    if (parent) {
        raw->parent_ = parent;
        parent->children_.push_back(std::move(owned));
    } else {
        // Only roots store a scene; a child leaves it null and finds it through its root, so
        // moving a subtree updates one node.
        raw->scene_ = &SceneManager::Active();
        SceneManager::Active().roots_.push_back(std::move(owned));
    }
    return raw;
}

bool Node::activeInHierarchy() const {
    for (const Node* n = this; n; n = n->parent_)
        if (!n->activeSelf_) return false;
    return true;
}

void Node::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    RefreshHierarchy();
}

void Node::RefreshHierarchy() {
    // Components may add or destroy components while their hooks run: walk by index over Refs.
    std::vector<Ref<Component>> comps;
    for (auto& c : components_) comps.emplace_back(c.get());
    for (auto& c : comps)
        if (Component* live = c.Get()) live->Refresh();
    // Gathered after the component hooks have run, so children those hooks added are visited too.
    std::vector<Ref<Node>> kids;
    for (auto& child : children_) kids.emplace_back(child.get());
    for (auto& k : kids)
        if (Node* live = k.Get()) live->RefreshHierarchy();
}

Node* Node::root() {
    Node* n = this;
    while (n->parent_) n = n->parent_;
    return n;
}

Scene* Node::scene() const {
    const Node* n = this;
    while (n->parent_) n = n->parent_;
    return n->scene_;
}

Node* Node::GetChild(std::size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }

int Node::GetSiblingIndex() const {
    const auto& list = parent_ ? parent_->children_ : scene()->roots_;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return 0;
}

void Node::SetSiblingIndex(int index) {
    auto& list = parent_ ? parent_->children_ : scene()->roots_;
    int from = GetSiblingIndex();
    // The list holds at least this node, so the upper bound is never below 0.
    int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    if (from == to) return;
    auto owned = std::move(list[from]);
    list.erase(list.begin() + from);
    // The index counts after the removal, so the node ends exactly at `to`: moving A to 2 in A, B,
    // C, D gives B, C, A, D.
    list.insert(list.begin() + to, std::move(owned));
}

void Node::SetAsLastSibling() { SetSiblingIndex(static_cast<int>((parent_ ? parent_->children_ : scene()->roots_).size()) - 1); }

// Hands ownership to the caller, who must put the node in another list or it is deleted. The node
// must be in its list when this is called, and scene_ is left for the caller to set.
std::unique_ptr<Node> Node::Detach() {
    auto& list = parent_ ? parent_->children_ : scene_->roots_;
    auto it = std::find_if(list.begin(), list.end(), [this](auto& p) { return p.get() == this; });
    std::unique_ptr<Node> owned = std::move(*it);
    list.erase(it);
    parent_ = nullptr;
    return owned;
}

bool Node::IsChildOf(const Node* ancestor) const {
    for (const Node* n = this; n; n = n->parent_)
        if (n == ancestor) return true;
    return false;
}

bool Node::SetParent(Node* parent, bool worldPositionStays) {
    // Already in place: reports success and keeps the sibling order. A null parent matches only if
    // the node is a root with a scene.
    if (parent == parent_ && (parent || scene_)) return true;
    if (IsDestroyed() || tearingDown_ || (parent && (parent->IsDestroyed() || parent->tearingDown_))) {
        Log::Error("Node::SetParent: '" + name_ + "' cannot be moved while it or its new parent is being destroyed");
        return false;
    }
    // Also catches the node itself, as IsChildOf counts it. A cycle would leave the nodes owning
    // each other and make every walk up the parents endless.
    if (parent && parent->IsChildOf(this)) {
        Log::Error("Node::SetParent: '" + name_ + "' cannot be moved under its own descendant '" + parent->name_ + "'");
        return false;
    }
    // Read before Detach, which clears parent_ and with it the way to the old world values and
    // scene.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();
    Scene* home = scene();
    std::unique_ptr<Node> owned = Detach();
    if (parent) {
        scene_ = nullptr;
        parent_ = parent;
        parent->children_.push_back(std::move(owned));
    } else {
        scene_ = home ? home : &SceneManager::Active();
        scene_->roots_.push_back(std::move(owned));
    }
    if (worldPositionStays) {
        SetPosition(worldPos);
        SetRotation(worldRot);
        // World scale is a plain product per axis, so it is undone by division: world 2 under a
        // parent of 4 gives local 0.5. A parent scale of 0 gives 0.
        Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::One();
        auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
        localScale_ = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
    }
    // The new ancestors may be active where the old ones were not, or the reverse.
    RefreshHierarchy();
    return true;
}

Node* Node::Find(std::string_view path) const {
    const Node* current = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;  // "a//b" and a trailing "/" are forgiven
        const Node* next = nullptr;
        // Takes the first live child of that name and never backtracks: if two children are called
        // "a" and only the second has a "b", "a/b" gives null.
        for (auto& child : current->children_)
            if (!child->IsDestroyed() && child->name_ == part) {
                next = child.get();
                break;
            }
        if (!next) return nullptr;
        current = next;
    }
    return const_cast<Node*>(current);
}

// Includes the root's own name, so Find on the root needs the path without its first part.
std::string Node::Path() const {
    std::string path = name_;
    for (const Node* n = parent_; n; n = n->parent_) path = n->name_ + "/" + path;
    return path;
}

Vector3 Node::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Node::SetPosition(const Vector3& world) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

Quaternion Node::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Node::SetRotation(const Quaternion& world) {
    // Solves world = parent * local for local; the inverse must stand on the left because
    // rotations do not commute.
    localRotation_ = parent_ ? parent_->rotation().Inverse() * world : world;
}

Vector3 Node::lossyScale() const {
    return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

Vector3 Node::TransformPoint(const Vector3& local) const {
    // Scale, then rotate, then move: with position x = 1, scale 2 and no rotation, local x = 3
    // becomes 7. InverseTransformPoint undoes the steps in reverse, 7 to 6 to 3.
    return position() + rotation() * Vector3::Scale(lossyScale(), local);
}

Vector3 Node::InverseTransformPoint(const Vector3& world) const {
    Vector3 v = rotation().Inverse() * (world - position());
    Vector3 s = lossyScale();
    // An axis scaled to 0 has lost its local value; 0 is returned instead of infinity or NaN.
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    return {div(v.x, s.x), div(v.y, s.y), div(v.z, s.z)};
}

void Node::Attach(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    raw->node_ = this;
    components_.push_back(std::move(component));
    if (IsDestroyed() || tearingDown_) {
        // It never wakes: a node being taken down has already passed its components (a child's
        // OnDestroy runs after them), so a newcomer would miss OnDestroy and its routines would
        // outlive it. It is destroyed at once; its memory stays until the running hooks return.
        Log::Error("Node::AddComponent: '" + name_ + "' is being destroyed; the new " + raw->TypeName() +
                   " is destroyed with it");
        DestroyImmediate(raw);
        return;
    }
    // Comes last, so hooks that run here already find the component on its node.
    raw->Refresh();
}

// Returns a separate list, so callers can loop over it while components are added.
std::vector<Component*> Node::GetAllComponents() const {
    std::vector<Component*> out;
    for (auto& c : components_)
        if (!c->destroyRequested_) out.push_back(c.get());
    return out;
}

Node* Node::CloneTree(Node* parent) const {
    // Built as a root and moved afterwards: copied straight under one of this node's own
    // descendants, the walk would meet the copy and copy it again, without end.
    Node* copy = CloneInto(nullptr);
    // Keeps the local placement, so the copy sits under the new parent by the same local values.
    // If the move is refused, the copy stays a root and is still returned.
    if (parent) copy->SetParent(parent, false);
    return copy;
}

Node* Node::CloneInto(Node* parent) const {
    Node* copy = Create(name_, parent);
    copy->layer_ = layer_;
    copy->activeSelf_ = activeSelf_;
    copy->localPosition_ = localPosition_;
    copy->localRotation_ = localRotation_;
    copy->localScale_ = localScale_;
    // Create appends, so the copies keep the order of the originals.
    for (auto& child : children_)
        if (!child->IsDestroyed()) child->CloneInto(copy);
    return copy;
}

}  // namespace engine
