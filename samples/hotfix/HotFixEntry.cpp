// The module's two entry points: "StartHotFix.Start" after a cold update, "HotFixMain.LetGo" on a
// cached start. Both start the same game.
#include "SampleGame.h"
#include "engine/loader/ModuleEntry.h"

namespace sample {

class HotFixMain {
public:
    void LetGo() { SampleGame::Launch("HotFixMain.LetGo"); }
};

class StartHotFix {
public:
    static void Start() { SampleGame::Launch("StartHotFix.Start"); }
};

namespace {
constexpr engine::ModuleMethodEntry kMainMethods[] = {engine::DeclareMethod<&HotFixMain::LetGo>("LetGo")};
constexpr engine::ModuleMethodEntry kStartMethods[] = {engine::DeclareStaticMethod<&StartHotFix::Start>("Start")};
constexpr engine::ModuleTypeEntry kTypes[] = {
    engine::DeclareType<HotFixMain>("HotFixMain", kMainMethods),
    engine::DeclareStaticType("StartHotFix", kStartMethods),
};
}  // namespace

}  // namespace sample

TOMEVA_MODULE_ENTRY(sample::kTypes)
