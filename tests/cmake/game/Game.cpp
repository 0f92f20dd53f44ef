// The game's hot-update module: each boot entry says which one ran and what ABI the libtomeva it
// runs in reports, then ends the launcher the way a game does.
#include <cstdio>
#include <string>

#include "engine/loader/AbiFingerprint.h"
#include "engine/loader/ModuleEntry.h"
#include "framework/boot/ProgressConst.h"
#include "framework/events/EventDispatcher.h"

namespace game {

void Started(const char* entry) {
    std::printf("install-test game: %s ran in libtomeva %s\n", entry, engine::RunningAbiFingerprint().c_str());
    std::fflush(stdout);
    framework::EventDispatcher::Dispatch(framework::ProgressConst::DESTROY_LAUNCHER);
}

class HotFixMain {
public:
    void LetGo() { Started("HotFixMain.LetGo"); }
};

class StartHotFix {
public:
    static void Start() { Started("StartHotFix.Start"); }
};

namespace {
constexpr engine::ModuleMethodEntry kMainMethods[] = {engine::DeclareMethod<&HotFixMain::LetGo>("LetGo")};
constexpr engine::ModuleMethodEntry kStartMethods[] = {engine::DeclareStaticMethod<&StartHotFix::Start>("Start")};
constexpr engine::ModuleTypeEntry kTypes[] = {
    engine::DeclareType<HotFixMain>("HotFixMain", kMainMethods),
    engine::DeclareStaticType("StartHotFix", kStartMethods),
};
}  // namespace

}  // namespace game

TOMEVA_MODULE_ENTRY(game::kTypes)
