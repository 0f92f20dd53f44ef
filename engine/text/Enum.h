#pragma once
#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/Export.h"
#include "engine/core/TypeName.h"

namespace engine {

// What the engine knows of an enumeration type: its full name and its members, for parsing and
// writing members by name. C++ has no reflection, so each enumeration registers itself once.
struct TOMEVA_API EnumInfo {
    std::string fullName;
    std::vector<std::pair<std::string, std::int64_t>> members;
    // The numbers the underlying type holds; a number outside fails to parse, as in .NET, rather
    // than being cast to an enumerator that cannot hold it.
    std::int64_t minValue = std::numeric_limits<std::int64_t>::min();
    std::int64_t maxValue = std::numeric_limits<std::int64_t>::max();
    std::function<std::any(std::int64_t)> box;     // the value as a boxed enumerator
    std::function<std::int64_t(const std::any&)> unbox;

    // .NET's Enum.Parse, case-sensitive: a number ("3", "-1") or member names separated by
    // commas (white space around each allowed), which combine bitwise. nullopt on failure.
    std::optional<std::int64_t> Parse(std::string_view text) const;
    // The member's name, or the number when no member has that value.
    std::string Name(std::int64_t value) const;
};

TOMEVA_API void RegisterEnumInfo(std::type_index type, EnumInfo info);
// nullptr when the type was never registered (so it is not known as an enumeration).
TOMEVA_API const EnumInfo* FindEnumInfo(std::type_index type);

// Registers E with its members: RegisterEnum<Mode>({{Mode::A, "A"}, {Mode::B, "B"}}).
template <class E>
    requires std::is_enum_v<E>
void RegisterEnum(std::initializer_list<std::pair<E, std::string_view>> members) {
    EnumInfo info;
    info.fullName = DemangledName(typeid(E));
    using U = std::underlying_type_t<E>;
    info.minValue = static_cast<std::int64_t>(std::numeric_limits<U>::min());
    if (static_cast<std::uint64_t>(std::numeric_limits<U>::max()) <
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        info.maxValue = static_cast<std::int64_t>(std::numeric_limits<U>::max());
    for (const auto& [value, name] : members)
        info.members.emplace_back(std::string(name), static_cast<std::int64_t>(value));
    info.box = [](std::int64_t v) { return std::any(static_cast<E>(v)); };
    info.unbox = [](const std::any& a) {
        const E* e = std::any_cast<E>(&a);
        return e ? static_cast<std::int64_t>(*e) : 0;
    };
    RegisterEnumInfo(typeid(E), std::move(info));
}

// An enumeration that was not registered still has a name and its numbers.
template <class E>
    requires std::is_enum_v<E>
const EnumInfo& EnumInfoOf() {
    if (const EnumInfo* info = FindEnumInfo(typeid(E))) return *info;
    RegisterEnum<E>({});
    return *FindEnumInfo(typeid(E));
}

}  // namespace engine
