// A small hot-update module for the boot tests. Each variant announces the entry that ran on the
// bus as "BOOT_TEST_ENTRY" with the entry's name; the variants differ in what they offer.
#include <stdexcept>
#include <string>

#include "engine/loader/ModuleEntry.h"
#include "framework/events/EventDispatcher.h"

namespace {

void Announce(const char* entry) { framework::EventDispatcher::Dispatch("BOOT_TEST_ENTRY", std::string(entry)); }

struct HotFixMain {
    void LetGo() {
#if BOOT_MODULE_THROWS
        throw std::runtime_error("HotFixMain.LetGo failed on purpose");
#else
        Announce("HotFixMain.LetGo");
#endif
    }
    void Other() { Announce("HotFixMain.Other"); }
};

[[maybe_unused]] void Start() {
#if BOOT_MODULE_THROWS
    throw std::runtime_error("StartHotFix.Start failed on purpose");
#else
    Announce("StartHotFix.Start");
#endif
}
[[maybe_unused]] void Other() { Announce("StartHotFix.Other"); }

#if BOOT_MODULE_NO_METHODS
// The entry types are there, their entry methods are not.
constexpr engine::ModuleMethodEntry kMainMethods[] = {engine::DeclareMethod<&HotFixMain::Other>("Other")};
constexpr engine::ModuleMethodEntry kStartMethods[] = {engine::DeclareStaticMethod<&Other>("Other")};
constexpr engine::ModuleTypeEntry kTypes[] = {
    engine::DeclareType<HotFixMain>("HotFixMain", kMainMethods),
    engine::DeclareStaticType("StartHotFix", kStartMethods),
};
#elif BOOT_MODULE_NO_TYPES
// Neither entry type.
constexpr engine::ModuleMethodEntry kMainMethods[] = {engine::DeclareMethod<&HotFixMain::LetGo>("LetGo")};
constexpr engine::ModuleTypeEntry kTypes[] = {engine::DeclareType<HotFixMain>("GameMain", kMainMethods)};
#else
constexpr engine::ModuleMethodEntry kMainMethods[] = {engine::DeclareMethod<&HotFixMain::LetGo>("LetGo")};
constexpr engine::ModuleMethodEntry kStartMethods[] = {engine::DeclareStaticMethod<&Start>("Start")};
constexpr engine::ModuleTypeEntry kTypes[] = {
    engine::DeclareType<HotFixMain>("HotFixMain", kMainMethods),
    engine::DeclareStaticType("StartHotFix", kStartMethods),
};
#endif

}  // namespace

TOMEVA_MODULE_ENTRY(kTypes)
