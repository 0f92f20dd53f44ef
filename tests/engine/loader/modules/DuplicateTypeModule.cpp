// An entry that lists one type name twice.
#include "engine/loader/ModuleEntry.h"

namespace {
struct First {
    void LetGo() {}
};
struct Second {
    void LetGo() {}
};
constexpr engine::ModuleMethodEntry kFirst[] = {engine::DeclareMethod<&First::LetGo>("LetGo")};
constexpr engine::ModuleMethodEntry kSecond[] = {engine::DeclareMethod<&Second::LetGo>("LetGo")};
// The two types are different and each entry is well formed by itself, so the repeated name is
// what the load has to refuse.
constexpr engine::ModuleTypeEntry kTypes[] = {
    engine::DeclareType<First>("HotFixMain", kFirst),
    engine::DeclareType<Second>("HotFixMain", kSecond),
};
}  // namespace

TOMEVA_MODULE_ENTRY(kTypes)
