#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/HookGuard.h"
#include "engine/core/Log.h"

namespace engine {

// Does the work of destruction for nodes and components; friend of both.
//
// Hooks run during destruction may destroy again: the object itself, its node, a parent that is
// being taken down, a sibling. So a destroyed object leaves the hierarchy at once but its memory
// goes to a graveyard, freed only when no destruction and no engine-called code is running. Code
// that destroyed its own object can still return through it (the way a script that destroyed its
// game object still runs to the end of its method), and an outer takedown never walks freed memory.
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
    static std::vector<std::unique_ptr<Object>>& Graveyard() {
        static auto* v = new std::vector<std::unique_ptr<Object>>();
        return *v;
    }
    static std::vector<std::unique_ptr<Scene>>& RetiredScenes() {
        static auto* v = new std::vector<std::unique_ptr<Scene>>();
        return *v;
    }
    static int& Busy() {  // destroys in progress
        static int busy = 0;
        return busy;
    }

    // Frees the graveyard when nothing can still be pointing into it from the stack.
    static void FreeIfIdle() {
        if (Busy() > 0 || detail::ScriptDepth() > 0) return;
        while (!Graveyard().empty() || !RetiredScenes().empty()) {
            auto dead = std::move(Graveyard());
            Graveyard().clear();
            dead.clear();
            auto scenes = std::move(RetiredScenes());
            RetiredScenes().clear();
            scenes.clear();
        }
    }

    struct BusyScope {
        BusyScope() { ++Busy(); }
        ~BusyScope() {
            --Busy();
            FreeIfIdle();
        }
    };

    // Moves a node out of whatever list holds it into the graveyard; nothing when it is in none.
    static void Bury(Node* n) {
        auto* list = n->parent_ ? &n->parent_->children_ : n->scene_ ? &n->scene_->roots_ : nullptr;
        if (!list) return;
        auto it = std::find_if(list->begin(), list->end(), [n](auto& p) { return p.get() == n; });
        if (it == list->end()) return;
        Graveyard().push_back(std::move(*it));
        list->erase(it);
    }

    static void Bury(Component* c) {
        auto& list = c->node_->components_;
        auto it = std::find_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; });
        if (it == list.end()) return;
        Graveyard().push_back(std::move(*it));
        list.erase(it);
    }

    // Takes down a subtree: components first (last added first), then the children, so that a
    // component's OnDestroy can still reach its children. The parent links stay, so a destroyed
    // node still answers scene() and Path().
    static void TakeDown(Node* n) {
        if (n->IsDestroyed() || n->tearingDown_) return;
        n->tearingDown_ = true;
        n->destroyRequested_ = true;
        while (!n->components_.empty()) {
            Component* c = n->components_.back().get();
            Graveyard().push_back(std::move(n->components_.back()));
            n->components_.pop_back();
            c->destroyRequested_ = true;
            c->TakeDown();
        }
        while (!n->children_.empty()) {
            Node* child = n->children_.back().get();
            TakeDown(child);
            Bury(child);
        }
        n->MarkDestroyed();
    }

    static void DestroyNow(Component* c) {
        if (!c || c->IsDestroyed() || c->tearingDown_) return;
        BusyScope busy;
        c->destroyRequested_ = true;
        c->TakeDown();
        Bury(c);
    }

    static void DestroyNow(Node* n) {
        if (!n || n->IsDestroyed() || n->tearingDown_) return;  // a second destroy from its own hooks
        BusyScope busy;
        TakeDown(n);
        Bury(n);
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
        if (!node || node->IsDestroyed() || node->tearingDown_) return;
        if (node->parent() && !node->SetParent(nullptr, true)) return;
        if (node->scene_ == &SceneManager::Kept()) return;
        std::unique_ptr<Node> owned = node->Detach();
        node->scene_ = &SceneManager::Kept();
        SceneManager::Kept().roots_.push_back(std::move(owned));
    }

    static void TakeDownAll(Scene& scene) {
        // From the last root to the first; each leaves roots_ as it goes.
        auto& roots = scene.roots_;
        while (!roots.empty()) {
            Node* root = roots.back().get();
            DestroyNow(root);
            if (!roots.empty() && roots.back().get() == root) {  // already on its way out
                Graveyard().push_back(std::move(roots.back()));
                roots.pop_back();
            }
        }
    }
};

namespace detail {
int& ScriptDepth() {
    static int depth = 0;
    return depth;
}
}  // namespace detail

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

void Scene::TakeDownAll() { ObjectLife::TakeDownAll(*this); }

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

namespace {
bool g_unloading = false;  // LoadScene is taking the old scene down
}

void SceneManager::LoadScene(std::string name, const std::function<void(Scene&)>& build) {
    if (g_unloading) {
        // The new scene would be swapped out, unvisited, by the load that is running.
        Log::Error("SceneManager::LoadScene('" + name + "') refused: a scene is being unloaded; load it from a later frame, not from OnDisable or OnDestroy");
        return;
    }
    ObjectLife::BusyScope busy;
    g_unloading = true;
    ActiveSlot()->TakeDownAll();
    g_unloading = false;
    // Destroyed nodes still point at their scene; it goes with them.
    ObjectLife::RetiredScenes().push_back(std::move(ActiveSlot()));
    ActiveSlot() = std::make_unique<Scene>(std::move(name));
    if (build) build(*ActiveSlot());
}

void SceneManager::Reset() {
    ObjectLife::BusyScope busy;
    ActiveSlot()->TakeDownAll();
    Kept().TakeDownAll();
    ObjectLife::PendingNodes().clear();
    ObjectLife::PendingComponents().clear();
    ObjectLife::RetiredScenes().push_back(std::move(ActiveSlot()));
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
    ObjectLife::FreeIfIdle();  // what DestroyImmediate calls from hooks left behind
}

}  // namespace engine
