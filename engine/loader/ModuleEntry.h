#pragma once
// What a hot-update module exports: one C entry, TomevaModuleEntry, that returns a table of its
// types, each with a factory and named methods. A module writes its table with the helpers below
// and TOMEVA_MODULE_ENTRY; everything is constant-initialised, so listing types runs no code of
// the module's own. Modules are built with tomeva_add_module (cmake/TomevaModule.cmake), which
// links libtomeva and stamps the module with the ABI fingerprint it was compiled against.
//
//   constexpr engine::ModuleMethodEntry kMainMethods[] = {engine::DeclareMethod<&HotFixMain::LetGo>("LetGo")};
//   constexpr engine::ModuleMethodEntry kStartMethods[] = {engine::DeclareStaticMethod<&StartHotFix::Start>("Start")};
//   constexpr engine::ModuleTypeEntry kTypes[] = {
//       engine::DeclareType<HotFixMain>("HotFixMain", kMainMethods),
//       engine::DeclareStaticType("StartHotFix", kStartMethods)};
//   TOMEVA_MODULE_ENTRY(kTypes)
#include <cstddef>
#include <cstdint>

namespace engine {

// Bumped when the layout of the structures below changes; the loader refuses other layouts.
inline constexpr std::uint32_t kModuleEntryLayout = 1;

// The exported C symbol the loader looks up.
inline constexpr const char* kModuleEntrySymbol = "TomevaModuleEntry";

struct ModuleMethodEntry {
    const char* name;
    bool isStatic;
    // Instance methods get the object their type's `create` made; static methods get nullptr.
    // Exceptions pass through to the loader's caller unchanged.
    void (*invoke)(void* instance);
};

struct ModuleTypeEntry {
    const char* name;
    void* (*create)();          // the parameterless constructor; nullptr for static-only types
    void (*destroy)(void* instance);
    const ModuleMethodEntry* methods;
    std::size_t methodCount;
};

struct ModuleEntryTable {
    std::uint32_t layout;  // kModuleEntryLayout
    const ModuleTypeEntry* types;
    std::size_t typeCount;
};

// ---- helpers for writing a module's table

template <class MemberFunction>
struct ModuleMemberClass;
template <class C>
struct ModuleMemberClass<void (C::*)()> {
    using type = C;
};

template <class T>
void* CreateModuleObject() {
    return new T();
}

template <class T>
void DestroyModuleObject(void* instance) {
    delete static_cast<T*>(instance);
}

// A public instance method `void T::Method()`.
template <auto Method>
constexpr ModuleMethodEntry DeclareMethod(const char* name) {
    return {name, false, [](void* instance) { (static_cast<typename ModuleMemberClass<decltype(Method)>::type*>(instance)->*Method)(); }};
}

// A public static method or free function `void Function()`.
template <void (*Function)()>
constexpr ModuleMethodEntry DeclareStaticMethod(const char* name) {
    return {name, true, [](void*) { Function(); }};
}

// A type with a parameterless constructor.
template <class T, std::size_t N>
constexpr ModuleTypeEntry DeclareType(const char* name, const ModuleMethodEntry (&methods)[N]) {
    return {name, &CreateModuleObject<T>, &DestroyModuleObject<T>, methods, N};
}

// A type that is only reached through static methods (no instances).
template <std::size_t N>
constexpr ModuleTypeEntry DeclareStaticType(const char* name, const ModuleMethodEntry (&methods)[N]) {
    return {name, nullptr, nullptr, methods, N};
}

}  // namespace engine

// Defines the module's entry over a constant array of engine::ModuleTypeEntry. Use once per module.
#define TOMEVA_MODULE_ENTRY(typeArray)                                                                \
    extern "C" __attribute__((visibility("default"))) const ::engine::ModuleEntryTable*             \
    TomevaModuleEntry() {                                                                           \
        static constexpr ::engine::ModuleEntryTable table{::engine::kModuleEntryLayout, typeArray,   \
                                                          sizeof(typeArray) / sizeof(typeArray[0])}; \
        return &table;                                                                              \
    }
