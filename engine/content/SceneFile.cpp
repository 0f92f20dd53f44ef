#include "engine/content/SceneFile.h"

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/text/Json.h"

namespace engine::content {

namespace {

bool IsVec3(const nlohmann::json& j) {
    Vector3 v;
    return FieldFromJson(j, v);
}

std::string CheckNode(const nlohmann::json& n, const std::string& parentPath, int depth) {
    if (depth > kMaxSceneNodeDepth) return "scene nodes nest deeper than " + std::to_string(kMaxSceneNodeDepth) + " levels";
    if (!n.is_object()) return "a node under \"" + parentPath + "\" is not a JSON object";
    auto name = n.find("name");
    if (name == n.end() || !name->is_string()) return "a node under \"" + parentPath + "\" has no \"name\" text";
    const std::string path = parentPath.empty() ? name->get<std::string>() : parentPath + "/" + name->get<std::string>();
    if (auto a = n.find("active"); a != n.end() && !a->is_boolean()) return "\"active\" of " + path + " is not true or false";
    if (auto l = n.find("layer"); l != n.end() && !l->is_number_integer()) return "\"layer\" of " + path + " is not an integer";
    for (const char* v : {"position", "rotation", "scale"})
        if (auto p = n.find(v); p != n.end() && !IsVec3(*p)) return std::string("\"") + v + "\" of " + path + " is not a vector";
    if (auto cs = n.find("components"); cs != n.end()) {
        if (!cs->is_array()) return "\"components\" of " + path + " is not an array";
        for (const auto& c : *cs) {
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                return "a component of " + path + " has no \"type\" name";
            const std::string typeName = c["type"];
            const ComponentType* type = ComponentRegistry::Find(typeName);
            if (!type) return "component type \"" + typeName + "\" on " + path + " is not registered";
            if (!type->CanCreate()) return "component type \"" + typeName + "\" on " + path + " cannot be created (abstract)";
            if (auto fs = c.find("fields"); fs != c.end()) {
                if (!fs->is_object()) return "\"fields\" of " + typeName + " on " + path + " is not an object";
                for (auto it = fs->begin(); it != fs->end(); ++it)
                    if (!type->HasField(it.key()))
                        return "component type \"" + typeName + "\" has no scene field \"" + it.key() + "\" (on " + path + ")";
            }
        }
    }
    if (auto ch = n.find("children"); ch != n.end()) {
        if (!ch->is_array()) return "\"children\" of " + path + " is not an array";
        for (const auto& c : *ch)
            if (auto e = CheckNode(c, path, depth + 1); !e.empty()) return e;
    }
    return {};
}

// A component's Awake may open another scene while this one is built; what is left of this
// one is then not built into that scene.
bool Replaced(const Scene* scene) { return &SceneManager::Active() != scene; }

void BuildNode(const nlohmann::json& n, Node* parent, const Scene* scene) {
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
            if (Replaced(scene)) return;
            const ComponentType* type = ComponentRegistry::Find(c["type"].get<std::string>());
            Component* comp = type ? type->AddTo(*node) : nullptr;
            if (!comp) {
                Log::Warning("scene: could not add " + c["type"].get<std::string>() + " to " + node->Path());
                continue;
            }
            if (auto fs = c.find("fields"); fs != c.end())
                for (auto it = fs->begin(); it != fs->end(); ++it)
                    if (!type->SetField(*comp, it.key(), it.value()))
                        Log::Warning("scene: the value of " + type->name() + "." + it.key() + " on " + node->Path() +
                                     " does not fit the field; left as it was");
        }
    }
    if (auto ch = n.find("children"); ch != n.end())
        for (const auto& c : *ch) BuildNode(c, node, scene);
}

}  // namespace

bool ParseSceneText(std::string_view text, nlohmann::json& doc, std::string* error) {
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
    if (roots == doc.end()) return {};
    if (!roots->is_array()) return "the scene's \"roots\" is not an array";
    for (const auto& r : *roots)
        if (auto e = CheckNode(r, "", 0); !e.empty()) return e;
    return {};
}

std::string LoadSceneDocument(const nlohmann::json& doc, const std::string& fallbackName) {
    if (auto e = CheckSceneDocument(doc); !e.empty()) return e;
    const std::string name = doc.value("name", fallbackName);
    // The scene manager refuses a load while it takes the open scene down (a load from an
    // OnDisable or OnDestroy); the build then never runs and nothing was opened.
    bool built = false, replaced = false;
    SceneManager::LoadScene(name, [&](Scene& scene) {
        built = true;
        if (auto roots = doc.find("roots"); roots != doc.end())
            for (const auto& r : *roots) BuildNode(r, nullptr, &scene);
        replaced = Replaced(&scene);
    });
    if (!built) return "scene \"" + name + "\" was not opened: another scene is being taken down; open it from a later frame";
    if (replaced) return "scene \"" + name + "\" was replaced by another scene while it was being built";
    return {};
}

}  // namespace engine::content
