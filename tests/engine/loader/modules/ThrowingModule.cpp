// A module whose entry points throw: an exception type of its own, a standard one, and a
// constructor that fails.
#include <stdexcept>

#include "engine/loader/ModuleEntry.h"

namespace hotfix {

struct ConfigMissing : std::runtime_error {
    ConfigMissing() : std::runtime_error("config.json missing") {}
};

struct HotFixMain {
    void LetGo() { throw ConfigMissing(); }
};

struct StartHotFix {
    static void Start() { throw std::out_of_range("stage 9 is out of range"); }
};

struct BrokenCtor {
    BrokenCtor() { throw std::runtime_error("constructor failed"); }
    void Run() {}
};

}  // namespace hotfix

namespace {
constexpr engine::ModuleMethodEntry kMainMethods[] = {engine::DeclareMethod<&hotfix::HotFixMain::LetGo>("LetGo")};
constexpr engine::ModuleMethodEntry kStartMethods[] = {engine::DeclareStaticMethod<&hotfix::StartHotFix::Start>("Start")};
constexpr engine::ModuleMethodEntry kBrokenMethods[] = {engine::DeclareMethod<&hotfix::BrokenCtor::Run>("Run")};
constexpr engine::ModuleTypeEntry kTypes[] = {
    engine::DeclareType<hotfix::HotFixMain>("HotFixMain", kMainMethods),
    engine::DeclareStaticType("StartHotFix", kStartMethods),
    engine::DeclareType<hotfix::BrokenCtor>("BrokenCtor", kBrokenMethods),
};
}  // namespace

TOMEVA_MODULE_ENTRY(kTypes)
