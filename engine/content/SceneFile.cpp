/*
 * Turns the JSON text of a scene into live nodes and components in two passes over the document.
 * The first only reads: it checks shapes and component types and collects listener fields, then
 * tests the listeners against the finished tree. The second opens the scene and creates nodes
 * depth first, putting off listener fields and values that did not fit until the whole tree
 * exists. LoadSceneDocument runs the check itself, so the build reads members without testing them
 * again. Both passes keep pointers into the document, which must stay unchanged meanwhile. Checks
 * report the first fault as text, and an empty string means success.
 */
#include "engine/content/SceneFile.h"

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "engine/text/Json.h"

namespace engine::content {

namespace {

bool IsVec3(const nlohmann::json& j) {
    // Uses the same conversion as BuildNode, so a vector that passes here is also taken there; `v`
    // is only scratch.
    Vector3 v;
    return FieldFromJson(j, v);
}

// A listener field of a component in the document: checked once the whole tree is known, bound
// once the whole tree is built (a listener may name a node that comes later).
struct ListenerUse {
    const nlohmann::json* value = nullptr;
    const ComponentType* type = nullptr;
    std::string field;
    std::string path;  // of the component's node, for messages
};

// Checks one node, then its components, then its children, and stops at the first fault. The depth
// test comes before the node is looked at and so bounds the recursion; roots start at 0.
std::string CheckNode(const nlohmann::json& n, const std::string& parentPath, int depth, std::vector<ListenerUse>& uses) {
    if (depth > kMaxSceneNodeDepth) return "scene nodes nest deeper than " + std::to_string(kMaxSceneNodeDepth) + " levels";
    if (!n.is_object()) return "a node under \"" + parentPath + "\" is not a JSON object";
    auto name = n.find("name");
    if (name == n.end() || !name->is_string()) return "a node under \"" + parentPath + "\" has no \"name\" text";
    const std::string path = parentPath.empty() ? name->get<std::string>() : parentPath + "/" + name->get<std::string>();
    if (auto a = n.find("active"); a != n.end() && !a->is_boolean()) return "\"active\" of " + path + " is not true or false";
    // The build reads this with get<int>, which throws on text, so the type is settled here.
    // "active" is checked for the same reason.
    if (auto l = n.find("layer"); l != n.end() && !l->is_number_integer()) return "\"layer\" of " + path + " is not an integer";
    for (const char* v : {"position", "rotation", "scale"})
        if (auto p = n.find(v); p != n.end() && !IsVec3(*p)) return std::string("\"") + v + "\" of " + path + " is not a vector";
    if (auto cs = n.find("components"); cs != n.end()) {
        if (!cs->is_array()) return "\"components\" of " + path + " is not an array";
        for (const auto& c : *cs) {
            // The order matters: operator[] on a const object needs the member to exist, so
            // contains is asked before "type" is read.
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                return "a component of " + path + " has no \"type\" name";
            const std::string typeName = c["type"];
            const ComponentType* type = ComponentRegistry::Find(typeName);
            if (!type) return "component type \"" + typeName + "\" on " + path + " is not registered";
            if (!type->CanCreate()) return "component type \"" + typeName + "\" on " + path + " cannot be created (abstract)";
            if (auto fs = c.find("fields"); fs != c.end()) {
                if (!fs->is_object()) return "\"fields\" of " + typeName + " on " + path + " is not an object";
                for (auto it = fs->begin(); it != fs->end(); ++it) {
                    // A plain field passes by name alone: its value is first tried in BuildNode,
                    // and one that never fits ends as a warning, not as a refused scene. A
                    // listener field is queued, as its target may not have been checked yet.
                    if (type->HasField(it.key())) continue;
                    if (!type->HasListenerField(it.key()))
                        return "component type \"" + typeName + "\" has no scene field \"" + it.key() + "\" (on " + path + ")";
                    uses.push_back({&it.value(), type, it.key(), path});
                }
            }
        }
    }
    if (auto ch = n.find("children"); ch != n.end()) {
        if (!ch->is_array()) return "\"children\" of " + path + " is not an array";
        for (const auto& c : *ch)
            if (auto e = CheckNode(c, path, depth + 1, uses); !e.empty()) return e;
    }
    return {};
}

// The node of the document that `path` names, found as Scene::Find finds it in the built scene:
// the first root, then the first child, with each name.
const nlohmann::json* FindInDocument(const nlohmann::json& roots, std::string_view path) {
    const nlohmann::json* level = &roots;
    const nlohmann::json* found = nullptr;
    // Lets the loop run once for an empty path, which then looks for a root whose name is empty.
    bool first = true;
    while (path.starts_with('/')) path.remove_prefix(1);
    while (first || !path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        // Doubled slashes are skipped: "/Hud//Bar" loses its first slash, gives "Hud", then an
        // empty part that is passed over, then "Bar" among the children of Hud.
        if (part.empty() && !first) continue;
        first = false;
        found = nullptr;
        if (level && level->is_array())
            for (const auto& n : *level)
                if (n["name"].get_ref<const std::string&>() == part) {
                    found = &n;
                    break;
                }
        // There is no second try: if the first "Hud" has no "Bar", a later sibling "Hud" that has
        // one is not considered.
        if (!found) return nullptr;
        auto children = found->find("children");
        level = children == found->end() ? nullptr : &*children;
    }
    return found;
}

// The node lists a component of `type` (or of a type derived from it).
bool ListsComponent(const nlohmann::json& node, const ComponentType& type) {
    auto cs = node.find("components");
    if (cs == node.end()) return false;
    for (const auto& c : *cs) {
        const ComponentType* t = ComponentRegistry::Find(c["type"].get_ref<const std::string&>());
        if (t == &type || (t && t->IsSubclassOf(type))) return true;
    }
    return false;
}

const nlohmann::json* ArgumentOf(const nlohmann::json& listener) {
    auto a = listener.find("argument");
    // An argument written as JSON null gives a pointer to that null, so it counts as given; only a
    // missing member gives nullptr.
    return a == listener.end() ? nullptr : &*a;
}

// Checks each listener against the document: its shape, that the type's method takes the
// argument given, and that the target node is in the scene with such a component.
class ListenerChecker final : public SceneListenerBinder {
public:
    explicit ListenerChecker(const nlohmann::json& roots) : roots_(roots) {}
    std::string fault;  // the first one

    SceneCall Bind(const nlohmann::json& listener) override {
        // Keeps the first fault and skips the check of later listeners. The empty call returned is
        // enough, since nothing is called in this pass.
        if (fault.empty()) fault = Check(listener);
        return {};
    }

private:
    std::string Check(const nlohmann::json& l) const {
        if (!l.is_object()) return "a listener is not a JSON object";
        // Refuses misspelt members: a listener with "arg" could otherwise bind without its
        // argument, and nobody would be told.
        for (auto it = l.begin(); it != l.end(); ++it)
            if (it.key() != "target" && it.key() != "type" && it.key() != "method" && it.key() != "argument")
                return "a listener has an unknown member \"" + it.key() + "\"";
        for (const char* member : {"target", "type", "method"})
            if (!l.contains(member) || !l[member].is_string()) return std::string("a listener has no \"") + member + "\" text";
        const std::string& target = l["target"].get_ref<const std::string&>();
        const std::string& typeName = l["type"].get_ref<const std::string&>();
        const std::string& method = l["method"].get_ref<const std::string&>();
        const ComponentType* type = ComponentRegistry::Find(typeName);
        if (!type) return "listener type \"" + typeName + "\" is not registered";
        if (!type->HasMethod(method)) return "component type \"" + typeName + "\" has no scene method \"" + method + "\"";
        const nlohmann::json* argument = ArgumentOf(l);
        // An empty result means that the argument does not fit or is missing. The bound call
        // itself is thrown away here; ListenerBinder binds again during the build.
        if (!type->BindMethod(method, argument))
            return typeName + "." + method + (argument ? " does not take the argument " + argument->dump() : " needs an argument");
        const nlohmann::json* node = FindInDocument(roots_, target);
        if (!node) return "listener target \"" + target + "\" is not a node of the scene";
        if (!ListsComponent(*node, *type)) return "listener target \"" + target + "\" has no " + typeName + " component";
        return {};
    }
    const nlohmann::json& roots_;
};

std::string CheckListeners(const nlohmann::json& roots, const std::vector<ListenerUse>& uses) {
    for (const ListenerUse& use : uses) {
        ListenerChecker checker(roots);
        const std::string where = use.type->name() + "." + use.field + " on " + use.path;
        // No component exists yet, so null is passed and SetListeners serves to lead the checker
        // over the listeners. A value that is not a list is reported ahead of any fault the
        // checker holds.
        if (!use.type->SetListeners(nullptr, use.field, *use.value, checker)) return where + " is not a list of listeners";
        if (!checker.fault.empty()) return checker.fault + " (in " + where + ")";
    }
    return {};
}

// Binds checked listeners to the components of the built scene.
class ListenerBinder final : public SceneListenerBinder {
public:
    explicit ListenerBinder(const Scene& scene) : scene_(scene) {}

    SceneCall Bind(const nlohmann::json& l) override {
        const std::string& target = l["target"].get_ref<const std::string&>();
        const std::string& typeName = l["type"].get_ref<const std::string&>();
        const std::string& method = l["method"].get_ref<const std::string&>();
        const ComponentType* type = ComponentRegistry::Find(typeName);
        Node* node = scene_.Find(target);
        Component* component = nullptr;
        // The first live component that matches gets the call; further ones on the same node do
        // not.
        if (type && node)
            for (Component* c : node->GetAllComponents())
                if (!c->IsDestroyed() && type->IsInstance(*c)) {
                    component = c;
                    break;
                }
        ComponentType::MethodCall call = type ? type->BindMethod(method, ArgumentOf(l)) : nullptr;
        if (!component || !call) {
            // Only a component destroyed while the scene was built gets here.
            Log::Warning("scene: the listener calling " + typeName + "." + method + " finds no " + typeName + " on " +
                         target + "; left out");
            return {};
        }
        // The stored call reaches the component through a Ref and asks it each time, so a listener
        // that outlives its target does nothing instead of using a dead pointer.
        Ref<Component> ref(component);
        return {component, [ref, call = std::move(call)] {
                    if (Component* c = ref.Get()) call(*c);
                }};
    }

private:
    const Scene& scene_;
};

// A field set once the whole tree is built: a listener field, or a field whose value did not fit
// at first (one naming nodes further down the file, as a tween group's members may).
struct LateField {
    // A Ref, because a component added early may be destroyed by the time the tree is finished;
    // SetLateFields then skips the entry.
    Ref<Component> component;
    const ComponentType* type = nullptr;
    std::string field;
    const nlohmann::json* value = nullptr;
    bool listeners = false;
};

void SetLateFields(const std::vector<LateField>& late, const Scene& scene) {
    ListenerBinder binder(scene);
    // Goes in the order in which BuildNode queued the fields. A plain field gets its second and
    // last try here, a listener field its first.
    for (const LateField& f : late) {
        Component* c = f.component.Get();
        if (!c) continue;
        if (f.listeners)
            f.type->SetListeners(c, f.field, *f.value, binder);
        else if (!f.type->SetField(*c, f.field, *f.value))
            Log::Warning("scene: the value of " + f.type->name() + "." + f.field + " on " + c->GetNode().Path() +
                         " does not fit the field; left as it was");
    }
}

// A component's Awake may open another scene while this one is built; what is left of this
// one is then not built into that scene.
bool Replaced(const Scene* scene) { return &SceneManager::Active() != scene; }

void BuildNode(const nlohmann::json& n, Node* parent, const Scene* scene, std::vector<LateField>& late) {
    if (Replaced(scene)) return;
    Node* node = Node::Create(n["name"].get<std::string>(), parent);
    Vector3 v;
    if (auto p = n.find("position"); p != n.end() && FieldFromJson(*p, v)) node->SetLocalPosition(v);
    if (auto p = n.find("rotation"); p != n.end() && FieldFromJson(*p, v)) node->SetLocalEulerAngles(v);
    if (auto p = n.find("scale"); p != n.end() && FieldFromJson(*p, v)) node->SetLocalScale(v);
    if (auto l = n.find("layer"); l != n.end()) node->SetLayer(l->get<int>());
    // An inactive node is made inactive before its components arrive, so they do not wake.
    if (!n.value("active", true)) node->SetActive(false);
    if (auto cs = n.find("components"); cs != n.end()) {
        for (const auto& c : *cs) {
            // Asked again before each component, because adding the previous one may have run an
            // Awake that opened another scene.
            if (Replaced(scene)) return;
            const ComponentType* type = ComponentRegistry::Find(c["type"].get<std::string>());
            Component* comp = type ? type->AddTo(*node) : nullptr;
            if (!comp) {
                Log::Warning("scene: could not add " + c["type"].get<std::string>() + " to " + node->Path());
                continue;
            }
            if (auto fs = c.find("fields"); fs != c.end()) {
                for (auto it = fs->begin(); it != fs->end(); ++it) {
                    // CheckNode let through only plain and listener fields, so a name that is not
                    // a plain field must be a listener field. It is queued without trying
                    // SetField; a plain value is queued only if SetField refuses it.
                    const bool listeners = !type->HasField(it.key());
                    if (listeners || !type->SetField(*comp, it.key(), it.value()))
                        late.push_back({Ref<Component>(comp), type, it.key(), &it.value(), listeners});
                }
            }
        }
    }
    if (auto ch = n.find("children"); ch != n.end())
        for (const auto& c : *ch) BuildNode(c, node, scene, late);
}

}  // namespace

bool ParseSceneText(std::string_view text, nlohmann::json& doc, std::string* error) {
    // Parsed into a local first, so `doc` is changed only on success. `error` may be null.
    nlohmann::json parsed;
    if (!ParseJson(text, parsed, error, kSceneJsonMaxDepth)) return false;
    if (!parsed.is_object()) {
        if (error) *error = "a scene file is a JSON object";
        return false;
    }
    doc = std::move(parsed);
    return true;
}

std::string CheckSceneDocument(const nlohmann::json& doc) {
    if (!doc.is_object()) return "a scene file is a JSON object";
    if (auto n = doc.find("name"); n != doc.end() && !n->is_string()) return "the scene's \"name\" is not text";
    auto roots = doc.find("roots");
    // A document without roots is valid and builds no nodes.
    if (roots == doc.end()) return {};
    if (!roots->is_array()) return "the scene's \"roots\" is not an array";
    std::vector<ListenerUse> listeners;
    for (const auto& r : *roots)
        if (auto e = CheckNode(r, "", 0, listeners); !e.empty()) return e;
    // Runs only after all nodes have passed: FindInDocument reads names without testing them, and
    // a target may stand later in the file than its listener.
    return CheckListeners(*roots, listeners);
}

std::string LoadSceneDocument(const nlohmann::json& doc, const std::string& fallbackName) {
    // Comes before LoadScene, so a faulty document leaves the open scene as it is.
    if (auto e = CheckSceneDocument(doc); !e.empty()) return e;
    const std::string name = doc.value("name", fallbackName);
    // The scene manager refuses a load while it takes the open scene down (a load from an
    // OnDisable or OnDestroy); the build then never runs and nothing was opened.
    bool built = false, replaced = false;
    SceneManager::LoadScene(name, [&](Scene& scene) {
        built = true;
        std::vector<LateField> late;
        if (auto roots = doc.find("roots"); roots != doc.end())
            for (const auto& r : *roots) BuildNode(r, nullptr, &scene, late);
        // BuildNode stops quietly when an Awake opens another scene, so that is found out here.
        // The late fields are then dropped, since their scene is no longer the active one.
        replaced = Replaced(&scene);
        // When every node they may name is there; before any Start runs.
        if (!replaced) SetLateFields(late, scene);
    });
    // Tested first: if the callback never ran, `replaced` is still false and the load would look
    // like a success.
    if (!built) return "scene \"" + name + "\" was not opened: another scene is being taken down; open it from a later frame";
    if (replaced) return "scene \"" + name + "\" was replaced by another scene while it was being built";
    return {};
}

}  // namespace engine::content
