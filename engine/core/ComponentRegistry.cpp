/*
 * Keeps one process-wide table of component types, found by C++ type or by name, and turns JSON
 * scene values into fields, method calls and listeners. Registration ends in Add, which stores the
 * entry, while the Find overloads first make sure the base entry exists. Queries on an entry climb
 * its registered bases through base(), which asks the table again at each step. The field readers
 * return false for a value that does not fit and leave the output as it was. The table has no
 * lock, so a registration must not overlap other calls from another thread.
 */
#include "engine/core/ComponentRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/core/Component.h"
#include "engine/core/Log.h"

namespace engine {

namespace {

struct Registry {
    // Owns the entries. Each sits behind a unique_ptr, so its address stays the same when it moves
    // into the map, and byName and the builders can point at it.
    std::unordered_map<std::type_index, std::unique_ptr<ComponentType>> byType;
    // Borrowed pointers into byType: a name must be dropped or redirected before its entry is
    // freed. std::less<> lets Find search with a string_view without building a string.
    std::map<std::string, ComponentType*, std::less<>> byName;
};

// Function-local so that registrations from static initialisers in any order find it built.
Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: module types may unregister late
    return *registry;
}

}  // namespace

// ---- ComponentType

const ComponentType* ComponentType::base() const {
    // Looked up on each call rather than cached, so a base may register after its subclass or be
    // replaced. The result is also null while the base has no entry, which ends a walk up the
    // chain there.
    return baseType_ ? ComponentRegistry::Find(*baseType_) : nullptr;
}

// Compares entry addresses, which works because a C++ type has one entry at a time.
bool ComponentType::IsSubclassOf(const ComponentType& other) const {
    // Walks the registered bases; a chain never loops because a base must be a strict C++ base.
    for (const ComponentType* t = base(); t; t = t->base())
        if (t == &other) return true;
    return false;
}

Component* ComponentType::AddTo(Node& node) const {
    // The factory is also missing for a type that has no default constructor, not just for an
    // abstract one.
    if (!add_) {
        Log::Error("cannot add a component of the abstract type " + name_ + " to " + node.name());
        return nullptr;
    }
    if (node.IsDestroyed()) return nullptr;
    return add_(node);
}

template <class Entry>
const Entry* ComponentType::Lookup(const std::vector<std::pair<std::string, Entry>> ComponentType::*list,
                                   std::string_view name) const {
    // The nearest type wins, and within one type the first entry registered under the name. The
    // returned pointer reaches into the entry's own list, so it lasts only as long as that list is
    // unchanged.
    for (const ComponentType* t = this; t; t = t->base())
        for (const auto& [entryName, entry] : t->*list)
            if (entryName == name) return &entry;
    return nullptr;
}

bool ComponentType::SetField(Component& component, std::string_view field, const nlohmann::json& value) const {
    // The stored setters static_cast to their own type without checking, so this test has to come
    // first.
    if (!IsInstance(component)) return false;
    const FieldSetter* set = Lookup(&ComponentType::fields_, field);
    return set && (*set)(component, value);
}

bool ComponentType::HasField(std::string_view field) const { return Lookup(&ComponentType::fields_, field) != nullptr; }

std::vector<std::string> ComponentType::FieldNames() const {
    std::vector<std::string> names;
    for (const auto& f : fields_) names.push_back(f.first);
    return names;
}

ComponentType::MethodCall ComponentType::BindMethod(std::string_view method, const nlohmann::json* argument) const {
    // Unlike Lookup, this goes on after a matching name whose binder refuses the argument, which
    // is how overloads work. With f() registered before f(int), an argument of 5 makes the first
    // binder return empty and the second one bind. If several fit, the earliest on the nearest
    // type is used.
    for (const ComponentType* t = this; t; t = t->base())
        for (const auto& [name, bind] : t->methods_)
            if (name == method)
                if (MethodCall call = bind(argument)) return call;
    return {};
}

bool ComponentType::HasMethod(std::string_view method) const { return Lookup(&ComponentType::methods_, method) != nullptr; }

bool ComponentType::HasListenerField(std::string_view field) const {
    return Lookup(&ComponentType::listenerFields_, field) != nullptr;
}

bool ComponentType::SetListeners(Component* component, std::string_view field, const nlohmann::json& value,
                                 SceneListenerBinder& binder) const {
    // A null component skips the type test and is passed on, which tells the setter to check the
    // value only.
    if (component && !IsInstance(*component)) return false;
    const ListenerSetter* set = Lookup(&ComponentType::listenerFields_, field);
    return set && (*set)(component, value, binder);
}

bool BindSceneListeners(const nlohmann::json& listeners, SceneListenerBinder& binder,
                        const std::function<void(SceneCall&)>& bound) {
    if (!listeners.is_array()) return false;
    // Only the shape of the list decides the result: a listener that does not bind is skipped and
    // the function still returns true, as it does for an empty list.
    for (const nlohmann::json& l : listeners) {
        SceneCall c = binder.Bind(l);
        if (c.target && c.call) bound(c);
    }
    return true;
}

// ---- ComponentRegistry

ComponentType& ComponentRegistry::Add(std::unique_ptr<ComponentType> type) {
    Registry& r = TheRegistry();
    std::type_index key(*type->type_);
    // Re-registering frees the old entry, so pointers to it obtained earlier must not be used
    // afterwards. The old entry must go first because emplace below would not overwrite an
    // existing key.
    if (auto old = r.byType.find(key); old != r.byType.end()) {
        // Its name only if it still holds it: another type may have taken the name over.
        if (auto named = r.byName.find(old->second->name_); named != r.byName.end() && named->second == old->second.get())
            r.byName.erase(named);
        r.byType.erase(old);
    }
    if (auto taken = r.byName.find(type->name_); taken != r.byName.end()) {
        Log::Warning("component type name " + type->name_ + " moves from " +
                     DemangledName(*taken->second->type_) + " to " + DemangledName(*type->type_));
        // The previous holder stays in byType, so it can still be found by C++ type but no longer
        // by name.
        taken->second = type.get();
    } else {
        r.byName.emplace(type->name_, type.get());
    }
    // Taken before the move, since `type` is null once the map owns the entry.
    ComponentType& added = *type;
    r.byType.emplace(key, std::move(type));
    return added;
}

void ComponentRegistry::Unregister(const std::type_info& type) {
    Registry& r = TheRegistry();
    auto it = r.byType.find(std::type_index(type));
    if (it == r.byType.end()) return;
    // If another type has taken the name over, it keeps it. A type that lost its name to this one
    // does not get it back.
    if (auto named = r.byName.find(it->second->name_); named != r.byName.end() && named->second == it->second.get())
        r.byName.erase(named);
    r.byType.erase(it);
}

const ComponentType* ComponentRegistry::Find(std::string_view name) {
    Base();  // the base registers on first use
    Registry& r = TheRegistry();
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

const ComponentType* ComponentRegistry::Find(const std::type_info& type) {
    Base();
    Registry& r = TheRegistry();
    auto it = r.byType.find(std::type_index(type));
    return it == r.byType.end() ? nullptr : it->second.get();
}

const ComponentType* ComponentRegistry::TypeOf(const Component& component) {
    if (const ComponentType* own = Find(typeid(component))) return own;
    const ComponentType* best = &Base();
    // Map order does not matter: a candidate replaces `best` only if it lies below it on the
    // registered chain. If Image is met before its base Graphic, Graphic is not a subclass of
    // Image and Image stays. A type whose chain does not reach Component through registered
    // entries is not chosen.
    for (const auto& [key, type] : TheRegistry().byType)
        if (type->IsInstance(component) && type->IsSubclassOf(*best)) best = type.get();
    return best;
}

const ComponentType& ComponentRegistry::Base() {
    static ComponentType* base = [] {
        auto type = std::make_unique<ComponentType>();
        type->name_ = "Component";
        type->type_ = &typeid(Component);
        type->isInstance_ = [](const Component&) { return true; };
        // Add must not call Base or either Find, because that would re-enter this static's
        // initialisation while it is still running.
        return &Add(std::move(type));
    }();
    return *base;
}

std::vector<const ComponentType*> ComponentRegistry::All() {
    Base();
    std::vector<const ComponentType*> all;
    // Walks the names, so the result is sorted by name and omits types whose name was taken over.
    for (const auto& [name, type] : TheRegistry().byName) all.push_back(type);
    return all;
}

// ---- field readers

bool FieldFromJson(const nlohmann::json& j, bool& out) {
    if (j.is_boolean()) return out = j.get<bool>(), true;
    // Any non-zero integer counts as true, so 2 reads as true, while 1.0 and "true" are refused.
    if (j.is_number_integer()) return out = j.get<std::int64_t>() != 0, true;
    return false;
}

bool FieldFromJson(const nlohmann::json& j, std::int64_t& out) {
    // An unsigned number above the signed range does not fit (read as signed it would wrap to a negative).
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    if (j.is_number_integer()) return out = j.get<std::int64_t>(), true;
    if (j.is_number_float()) {
        double d = j.get<double>();
        // Accepts whole numbers only: 3.0 reads as 3 and 3.5 is refused. The 9.0e18 limit lies
        // below 2^63 (about 9.22e18), so the cast cannot overflow.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18) return false;
        return out = static_cast<std::int64_t>(d), true;
    }
    return false;
}

bool FieldFromJson(const nlohmann::json& j, int& out) {
    std::int64_t v = 0;
    // Reads at 64 bits first, so 3000000000 is refused instead of wrapping to a negative int.
    if (!FieldFromJson(j, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    return out = static_cast<int>(v), true;
}

bool FieldFromJson(const nlohmann::json& j, double& out) {
    if (!j.is_number()) return false;
    return out = j.get<double>(), true;
}

bool FieldFromJson(const nlohmann::json& j, float& out) {
    double d = 0;
    if (!FieldFromJson(j, d)) return false;
    return out = static_cast<float>(d), true;
}

bool FieldFromJson(const nlohmann::json& j, std::string& out) {
    if (!j.is_string()) return false;
    return out = j.get<std::string>(), true;
}

namespace {

// Reads up to n floats from [a, b, ...] or {"x": a, ...}; missing trailing entries keep `fill`.
bool ReadFloats(const nlohmann::json& j, float* dst, std::size_t n, const char* const* keys) {
    if (j.is_array()) {
        if (j.size() > n) return false;
        // A bad entry can leave earlier ones already written to dst, so callers pass a local array
        // and copy it out only on success.
        for (std::size_t i = 0; i < j.size(); ++i)
            if (!FieldFromJson(j[i], dst[i])) return false;
        return true;
    }
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            std::size_t i = 0;
            while (i < n && it.key() != keys[i]) ++i;
            // One unknown key refuses the whole object, so a misspelt name is not silently
            // ignored.
            if (i == n || !FieldFromJson(it.value(), dst[i])) return false;
        }
        return true;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool FieldFromJson(const nlohmann::json& j, Vector2& out) {
    static const char* const keys[] = {"x", "y"};
    // Starts from the current value so that omitted parts survive: [5] read into (1, 2) gives (5,
    // 2). The larger vectors work the same way.
    float v[2] = {out.x, out.y};
    if (!ReadFloats(j, v, 2, keys)) return false;
    out = {v[0], v[1]};
    return true;
}

bool FieldFromJson(const nlohmann::json& j, Vector3& out) {
    static const char* const keys[] = {"x", "y", "z"};
    float v[3] = {out.x, out.y, out.z};
    if (!ReadFloats(j, v, 3, keys)) return false;
    out = {v[0], v[1], v[2]};
    return true;
}

bool FieldFromJson(const nlohmann::json& j, Vector4& out) {
    static const char* const keys[] = {"x", "y", "z", "w"};
    float v[4] = {out.x, out.y, out.z, out.w};
    if (!ReadFloats(j, v, 4, keys)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

bool FieldFromJson(const nlohmann::json& j, Color& out) {
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s.size() != 7 && s.size() != 9) return false;
        if (s[0] != '#') return false;
        float ch[4] = {0, 0, 0, 1};
        // Each pass reads the two digits after position i. For "#FF8000", i = 0 gives 255/255 = 1,
        // i = 2 gives 8*16+0 = 128, or about 0.502, and i = 4 gives 0. The loop ends there and
        // alpha keeps its preset 1; nine characters allow one more pass for alpha.
        for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
            int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
            if (hi < 0 || lo < 0) return false;
            ch[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        out = {ch[0], ch[1], ch[2], ch[3]};
        return true;
    }
    static const char* const keys[] = {"r", "g", "b", "a"};
    float v[4] = {0, 0, 0, 1};
    // An object changes just the channels it names, while an array starts from opaque black and
    // needs at least three entries.
    if (j.is_object()) v[0] = out.r, v[1] = out.g, v[2] = out.b, v[3] = out.a;
    if (j.is_array() && j.size() < 3) return false;
    if (!ReadFloats(j, v, 4, keys)) return false;
    out = {v[0], v[1], v[2], v[3]};
    return true;
}

bool EnumFieldFromJson(const nlohmann::json& j, const std::type_info& type, std::int64_t& out) {
    const EnumInfo* info = FindEnumInfo(std::type_index(type));
    std::optional<std::int64_t> v;
    if (j.is_string()) {
        if (info) v = info->Parse(j.get_ref<const std::string&>());
    } else {
        std::int64_t n = 0;
        if (FieldFromJson(j, n)) v = n;
        // Only the range is tested, so a number between the limits passes even if no member has
        // that value. An enumeration without registered info accepts any integer but no string.
        if (v && info && (*v < info->minValue || *v > info->maxValue)) v.reset();
    }
    if (!v) return false;
    out = *v;
    return true;
}

}  // namespace engine
