#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace engine {

// Does the work of destruction for nodes and components; friend of both.
class ObjectLife {
public:
    static std::vector<Ref<Node>>& PendingNodes() {
        static auto* v = new std::vector<Ref<Node>>();
        return *v;
    }
    static std::vector<Ref<Component>>& PendingComponents() {
        static auto* v = new std::vector<Ref<Component>>();
        return *v;
    }

    static void DestroyNow(Component* c) {
        if (!c || c->IsDestroyed()) return;
        Node* node = c->node_;
        c->destroyRequested_ = true;
        c->TakeDown();
        auto& list = node->components_;
        auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
        if (it != list.end()) {
            std::unique_ptr<Component> owned = std::move(*it);
            list.erase(it);
        }
    }

    static void DestroyNow(Node* n) {
        if (!n || n->IsDestroyed()) return;
        n->TakeDown();
        std::unique_ptr<Node> owned = n->Detach();  // freed here
    }

    static void RequestDestroy(Node* node) {
        if (!node || node->IsDestroyed() || node->destroyRequested_) return;
        node->destroyRequested_ = true;
        PendingNodes().emplace_back(node);
    }

    static void RequestDestroy(Component* component) {
        if (!component || component->IsDestroyed() || component->destroyRequested_) return;
        component->destroyRequested_ = true;
        // It stops getting Update at once, as if disabled.
        PendingComponents().emplace_back(component);
    }

    static void Keep(Node* node) {
        if (!node || node->IsDestroyed()) return;
        if (node->parent()) node->SetParent(nullptr, true);
        if (node->scene_ == &SceneManager::Kept()) return;
        std::unique_ptr<Node> owned = node->Detach();
        node->scene_ = &SceneManager::Kept();
        SceneManager::Kept().roots_.push_back(std::move(owned));
    }
};

Scene::~Scene() = default;

std::vector<Node*> Scene::GetRootNodes() const {
    std::vector<Node*> out;
    for (auto& r : roots_)
        if (!r->IsDestroyed()) out.push_back(r.get());
    return out;
}

Node* Scene::FindRoot(std::string_view name) const {
    for (auto& r : roots_)
        if (!r->IsDestroyed() && r->name() == name) return r.get();
    return nullptr;
}

Node* Scene::Find(std::string_view path) const {
    while (path.starts_with('/')) path.remove_prefix(1);
    auto slash = path.find('/');
    Node* root = FindRoot(path.substr(0, slash));
    if (!root || slash == std::string_view::npos) return root;
    return root->Find(path.substr(slash + 1));
}

void Scene::TakeDownAll() {
    // Take down from the last root to the first; each removes itself from roots_.
    while (!roots_.empty()) ObjectLife::DestroyNow(roots_.back().get());
}

namespace {
std::unique_ptr<Scene>& ActiveSlot() {
    static auto* s = new std::unique_ptr<Scene>(std::make_unique<Scene>("Main"));
    return *s;
}
}  // namespace

Scene& SceneManager::Active() { return *ActiveSlot(); }

Scene& SceneManager::Kept() {
    static auto* kept = new Scene("DontDestroyOnLoad");
    return *kept;
}

void SceneManager::LoadScene(std::string name, const std::function<void(Scene&)>& build) {
    ActiveSlot()->TakeDownAll();
    ActiveSlot() = std::make_unique<Scene>(std::move(name));
    if (build) build(*ActiveSlot());
}

void SceneManager::Reset() {
    ActiveSlot()->TakeDownAll();
    Kept().TakeDownAll();
    ObjectLife::PendingNodes().clear();
    ObjectLife::PendingComponents().clear();
    ActiveSlot() = std::make_unique<Scene>("Main");
}

Node* SceneManager::Find(std::string_view path) {
    if (Node* n = Active().Find(path)) return n;
    return Kept().Find(path);
}

void Destroy(Node* node) { ObjectLife::RequestDestroy(node); }
void Destroy(Component* component) { ObjectLife::RequestDestroy(component); }
void DestroyImmediate(Node* node) { ObjectLife::DestroyNow(node); }
void DestroyImmediate(Component* component) { ObjectLife::DestroyNow(component); }
void DontDestroyOnLoad(Node* node) { ObjectLife::Keep(node); }

void ProcessPendingDestroys() {
    // Destroys requested by OnDestroy hooks run in the same pass.
    auto& comps = ObjectLife::PendingComponents();
    auto& nodes = ObjectLife::PendingNodes();
    while (!comps.empty() || !nodes.empty()) {
        std::vector<Ref<Component>> c;
        c.swap(comps);
        for (auto& ref : c) ObjectLife::DestroyNow(ref.Get());
        std::vector<Ref<Node>> n;
        n.swap(nodes);
        for (auto& ref : n) ObjectLife::DestroyNow(ref.Get());
    }
}

}  // namespace engine
