#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Node.h"

namespace engine {

// A scene: a name and its root nodes, in order.
class TOMEVA_API Scene {
public:
    explicit Scene(std::string name) : name_(std::move(name)) {}
    ~Scene();
    const std::string& name() const { return name_; }
    std::vector<Node*> GetRootNodes() const;
    // First root with this name, or null.
    Node* FindRoot(std::string_view name) const;
    // Path lookup from the roots: "Root/child/grandchild".
    Node* Find(std::string_view path) const;

private:
    friend class Node;
    friend class SceneManager;
    friend class ObjectLife;
    void TakeDownAll();
    std::string name_;
    std::vector<std::unique_ptr<Node>> roots_;
};

// The active scene, and the scene that holds the nodes kept across scene changes.
class TOMEVA_API SceneManager {
public:
    static Scene& Active();
    static Scene& Kept();
    // Destroys every node of the active scene (kept nodes stay), then makes a new empty scene
    // with this name active and runs `build` to fill it.
    static void LoadScene(std::string name, const std::function<void(Scene&)>& build = {});
    // Destroys everything, kept nodes too (tests, and the end of the process).
    static void Reset();
    // Finds a node by path in the active scene, then in the kept scene.
    static Node* Find(std::string_view path);
};

// Destroy at the end of the current frame (the object stays usable until then).
TOMEVA_API void Destroy(Node* node);
TOMEVA_API void Destroy(Component* component);
// Destroy now: hooks run and the object is gone when this returns.
TOMEVA_API void DestroyImmediate(Node* node);
TOMEVA_API void DestroyImmediate(Component* component);
// Keeps a root node (and so its subtree) when the scene changes; a child node is moved to the
// root first, the way a kept node must be a root.
TOMEVA_API void DontDestroyOnLoad(Node* node);
// Runs the destroys requested so far; the frame loop calls it at the end of every frame.
TOMEVA_API void ProcessPendingDestroys();

}  // namespace engine
