#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/Export.h"
#include "engine/core/Event.h"
#include "engine/core/Math.h"
#include "engine/core/Node.h"
#include "engine/text/Enum.h"

namespace engine {

class Component;

// A listener set in a scene, made ready to call: the component it calls into and the call.
struct SceneCall {
    Component* target = nullptr;  // null when there is nothing to bind (the scene is only checked)
    std::function<void()> call;
};

// Scene loading hands one of these to every listener field (see ComponentTypeBuilder::Listeners).
// A listener as a scene writes it: {"target": "<node path from a scene root>", "type": "<registered
// component type>", "method": "<method registered on that type>", "argument": <optional constant>}.
// While a scene is checked it only checks each listener; when the scene is built it binds it.
class SceneListenerBinder {
public:
    virtual SceneCall Bind(const nlohmann::json& listener) = 0;

protected:
    ~SceneListenerBinder() = default;
};

// What the engine knows of a component type by name: its registered base, how to add one to a
// node, and the fields a scene file may set. Scene loading and the untyped component helpers
// ("add a component of the type named X") go through this; C++ has no reflection, so each
// component type registers itself once (see ComponentRegistry::Register).
class TOMEVA_API ComponentType {
public:
    using FieldSetter = std::function<bool(Component&, const nlohmann::json&)>;
    // A registered method bound to its constant argument, called on a component of this type.
    using MethodCall = std::function<void(Component&)>;
    // Binds a method to an argument (null: none given); empty when the argument does not fit.
    using MethodBinder = std::function<MethodCall(const nlohmann::json* argument)>;
    // Reads a listener field; the component is null while a scene is only checked.
    using ListenerSetter = std::function<bool(Component*, const nlohmann::json&, SceneListenerBinder&)>;

    const std::string& name() const { return name_; }
    const std::type_info& type() const { return *type_; }
    // The registered base type; null for the component base itself.
    const ComponentType* base() const;
    // True when this type derives from `other` and is not `other` itself.
    bool IsSubclassOf(const ComponentType& other) const;
    // True when `component` is of this type or of a type derived from it.
    bool IsInstance(const Component& component) const { return isInstance_(component); }
    // False for abstract types, which a scene cannot create.
    bool CanCreate() const { return add_ != nullptr; }
    // Adds a new instance to `node`; null for an abstract type or when the node refuses it.
    Component* AddTo(Node& node) const;
    // Sets a scene field by name, looking through the base types too. False (nothing changed)
    // when no such field is registered or the value does not fit the field.
    bool SetField(Component& component, std::string_view field, const nlohmann::json& value) const;
    bool HasField(std::string_view field) const;
    // The fields registered on this type itself (not its bases), in registration order.
    std::vector<std::string> FieldNames() const;

    // A method that scene listeners may call, looked up through the base types too, bound to
    // `argument` (null: none). Empty when no method of that name takes such an argument.
    MethodCall BindMethod(std::string_view method, const nlohmann::json* argument) const;
    bool HasMethod(std::string_view method) const;
    // A field that holds listeners (an event, or entries of events), through the bases too.
    bool HasListenerField(std::string_view field) const;
    // Reads a listener field's value, binding each listener through `binder`. With a null
    // component it only checks the value. False when the value's shape does not fit the field.
    bool SetListeners(Component* component, std::string_view field, const nlohmann::json& value,
                      SceneListenerBinder& binder) const;

private:
    friend class ComponentRegistry;
    template <class T>
    friend class ComponentTypeBuilder;

    // The entry of that name in one of the lists below, on this type or the nearest base with it.
    template <class Entry>
    const Entry* Lookup(const std::vector<std::pair<std::string, Entry>> ComponentType::*list, std::string_view name) const;

    std::string name_;
    const std::type_info* type_ = nullptr;
    const std::type_info* baseType_ = nullptr;  // null for Component itself
    bool (*isInstance_)(const Component&) = nullptr;
    Component* (*add_)(Node&) = nullptr;
    std::vector<std::pair<std::string, FieldSetter>> fields_;
    std::vector<std::pair<std::string, MethodBinder>> methods_;  // a name may repeat: overloads
    std::vector<std::pair<std::string, ListenerSetter>> listenerFields_;
};

// Reads a JSON value into a field; false when it does not fit. Vectors read from [x, y, ...]
// or {"x": ..}; colours from [r, g, b, a] (a defaults to 1), {"r": ..} or "#RRGGBB[AA]";
// enumerations from their number or, when registered with RegisterEnum, a member name.
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, bool& out);
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, int& out);
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, std::int64_t& out);
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, float& out);
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, double& out);
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, std::string& out);
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, Vector2& out);
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, Vector3& out);
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, Vector4& out);
TOMEVA_API bool FieldFromJson(const nlohmann::json& j, Color& out);
TOMEVA_API bool EnumFieldFromJson(const nlohmann::json& j, const std::type_info& type, std::int64_t& out);

template <class E>
    requires std::is_enum_v<E>
bool FieldFromJson(const nlohmann::json& j, E& out) {
    std::int64_t v = 0;
    if (!EnumFieldFromJson(j, typeid(E), v)) return false;
    out = static_cast<E>(v);
    return true;
}

// Binds each listener of a scene's list of listeners and hands over those that bound. False
// when the value is not a list.
TOMEVA_API bool BindSceneListeners(const nlohmann::json& listeners, SceneListenerBinder& binder,
                                   const std::function<void(SceneCall&)>& bound);

// Reads a list of scene listeners into `event`'s persistent listeners (a null event: only checks
// them). False when the value is not a list.
template <class... A>
bool AddSceneListeners(Event<A...>* event, const nlohmann::json& listeners, SceneListenerBinder& binder) {
    return BindSceneListeners(listeners, binder, [event](SceneCall& c) {
        if (event) event->AddPersistentListener(c.target, std::move(c.call));
    });
}

// Adds the fields of one type while it registers. Returned by ComponentRegistry::Register.
template <class T>
class ComponentTypeBuilder {
public:
    explicit ComponentTypeBuilder(ComponentType& type) : type_(&type) {}

    // A data member set directly.
    template <class V>
    ComponentTypeBuilder& Field(std::string name, V T::*member) {
        return Field(std::move(name), [member](T& t, const nlohmann::json& j) {
            return FieldFromJson(j, t.*member);
        });
    }
    // A setter taking the value (by value or const reference).
    template <class V>
    ComponentTypeBuilder& Field(std::string name, void (T::*setter)(V)) {
        return Field(std::move(name), [setter](T& t, const nlohmann::json& j) {
            std::remove_cvref_t<V> v{};
            if (!FieldFromJson(j, v)) return false;
            (t.*setter)(std::move(v));
            return true;
        });
    }
    // Any other reading: returns false when the value does not fit.
    ComponentTypeBuilder& Field(std::string name, std::function<bool(T&, const nlohmann::json&)> set) {
        type_->fields_.emplace_back(std::move(name), [set = std::move(set)](Component& c, const nlohmann::json& j) {
            return set(static_cast<T&>(c), j);
        });
        return *this;
    }

    // A method scene listeners may call: without an argument, or with one constant argument read
    // as a field value is (a listener that gives none uses `byDefault` when there is one). What it
    // returns is dropped.
    template <class R>
    ComponentTypeBuilder& Method(std::string name, R (T::*method)()) {
        return AddMethod(std::move(name), [method](const nlohmann::json* a) -> ComponentType::MethodCall {
            if (a) return {};
            return [method](Component& c) { (static_cast<T&>(c).*method)(); };
        });
    }
    template <class R, class V>
    ComponentTypeBuilder& Method(std::string name, R (T::*method)(V)) {
        return Method(std::move(name), method, std::optional<std::remove_cvref_t<V>>{});
    }
    template <class R, class V>
    ComponentTypeBuilder& Method(std::string name, R (T::*method)(V), std::optional<std::remove_cvref_t<V>> byDefault) {
        using Arg = std::remove_cvref_t<V>;
        return AddMethod(std::move(name), [method, byDefault](const nlohmann::json* a) -> ComponentType::MethodCall {
            Arg v{};
            if (a ? !FieldFromJson(*a, v) : !byDefault) return {};
            if (!a) v = *byDefault;
            return [method, v](Component& c) { (static_cast<T&>(c).*method)(v); };
        });
    }

    // An event whose scene value is a list of listeners; they become its persistent listeners
    // (called with the event, whatever its arguments, for as long as their target exists).
    template <class... A>
    ComponentTypeBuilder& Listeners(std::string name, Event<A...> T::*event) {
        return ListenerField(std::move(name), [event](T* t, const nlohmann::json& j, SceneListenerBinder& binder) {
            return AddSceneListeners(t ? &(t->*event) : nullptr, j, binder);
        });
    }
    // Any other field of listeners; `t` is null while a scene is only checked.
    ComponentTypeBuilder& ListenerField(std::string name,
                                        std::function<bool(T*, const nlohmann::json&, SceneListenerBinder&)> set) {
        type_->listenerFields_.emplace_back(
            std::move(name), [set = std::move(set)](Component* c, const nlohmann::json& j, SceneListenerBinder& b) {
                return set(static_cast<T*>(c), j, b);
            });
        return *this;
    }

private:
    ComponentTypeBuilder& AddMethod(std::string name, ComponentType::MethodBinder bind) {
        type_->methods_.emplace_back(std::move(name), std::move(bind));
        return *this;
    }
    ComponentType* type_;
};

// The registry of component types, by name and by C++ type. Lives for the whole process.
class TOMEVA_API ComponentRegistry {
public:
    // Registers T under `name` with its registered base (Component when not given) and returns a
    // builder for its scene fields. Abstract types register without a factory. Registering the
    // same C++ type again replaces its entry; another type under a taken name takes the name over
    // with a warning (a newer module's type wins).
    //   static const auto reg = ComponentRegistry::Register<Image, Graphic>("Image")
    //       .Field("color", &Image::SetColor).Field("fillAmount", &Image::SetFillAmount);
    template <class T, class Base = Component>
    static ComponentTypeBuilder<T> Register(std::string name) {
        static_assert(std::is_base_of_v<Component, T>, "only components register here");
        static_assert(std::is_base_of_v<Base, T> && !std::is_same_v<T, Base>, "Base must be a strict base of T");
        auto type = std::make_unique<ComponentType>();
        type->name_ = std::move(name);
        type->type_ = &typeid(T);
        type->baseType_ = &typeid(Base);
        type->isInstance_ = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            type->add_ = [](Node& node) -> Component* { return node.AddComponent<T>(); };
        return ComponentTypeBuilder<T>(Add(std::move(type)));
    }
    // Removes a type (a module that goes away takes its types with it).
    static void Unregister(const std::type_info& type);

    static const ComponentType* Find(std::string_view name);
    static const ComponentType* Find(const std::type_info& type);
    template <class T>
    static const ComponentType* Of() { return Find(typeid(T)); }
    // The registered type nearest to the component's own type: its own entry, else the most
    // derived registered base it has (a game's unregistered subclass of Image reads as Image).
    static const ComponentType* TypeOf(const Component& component);
    // The component base, registered as "Component".
    static const ComponentType& Base();
    static std::vector<const ComponentType*> All();

private:
    static ComponentType& Add(std::unique_ptr<ComponentType> type);
};

// What `static const ComponentRegistration reg = ComponentRegistry::Register<T>(...)...;` keeps:
// nothing but the fact that the registration ran.
struct ComponentRegistration {
    template <class T>
    ComponentRegistration(const ComponentTypeBuilder<T>&) {}
};

}  // namespace engine
