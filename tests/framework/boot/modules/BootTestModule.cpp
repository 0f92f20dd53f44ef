// A small hot-update module for the boot tests. Each variant announces the entry that ran on the
// bus as "BOOT_TEST_ENTRY" with the entry's name; the variants differ in what they offer and in
// how their entries end (BOOT_MODULE_FAIL_IN: 1 "Start", 2 "LetGo"; BOOT_MODULE_FAILURE: 1 a
// segmentation fault, 2 abort, 3 a throw).
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Task.h"
#include "engine/loader/ModuleEntry.h"
#include "framework/boot/Main.h"
#include "framework/boot/UpdateClient.h"
#include "framework/events/EventDispatcher.h"
#include "framework/util/DebugLogger.h"

#if BOOT_MODULE_RELEASE_B
#define BOOT_MODULE_RELEASE "b"
#else
#define BOOT_MODULE_RELEASE "a"
#endif

namespace {

// Differs between releases of one variant, so that their bytes (and hashes) differ.
[[maybe_unused]] volatile const char* kRelease = "boot test module release " BOOT_MODULE_RELEASE;

#if BOOT_MODULE_RELEASE_B
// Release b is half a megabyte larger (bytes that compress to nearly nothing): staging its module
// needs more room than starting release a.
extern "C" __attribute__((used, visibility("hidden"))) const unsigned char kBootTestBallast[512 * 1024] = {1};
#endif

void Announce(const char* entry) { framework::EventDispatcher::Dispatch("BOOT_TEST_ENTRY", std::string(entry)); }

[[maybe_unused]] void FailIfAskedIn([[maybe_unused]] int entry, [[maybe_unused]] const char* name) {
#if defined(BOOT_MODULE_FAIL_IN)
    if (entry != BOOT_MODULE_FAIL_IN) return;
#if BOOT_MODULE_FAILURE == 1
    std::raise(SIGSEGV);
#elif BOOT_MODULE_FAILURE == 2
    std::abort();
#else
    throw std::runtime_error(std::string(name) + " failed on purpose");
#endif
#endif
}

#if BOOT_MODULE_UPDATER
// Checks for an update, stages it, and quits once that is settled (or, with BOOT_MODULE_RESTART,
// restarts into what it staged), logging each step.
engine::Task<void> UpdateAndQuit() {
    auto check = framework::UpdateClient::CheckForUpdate();
    framework::UpdateCheck found = co_await std::move(check);
    framework::DebugLogger::LogWarning(std::string("test module: update check ") + framework::UpdateStatusName(found.status) +
                                       " " + found.version);
    if (found.status == framework::UpdateStatus::Available) {
        auto download = framework::UpdateClient::DownloadUpdate();
        framework::UpdateCheck staged = co_await std::move(download);
        framework::DebugLogger::LogWarning(std::string("test module: update download ") +
                                           framework::UpdateStatusName(staged.status) + " " + staged.version);
#if BOOT_MODULE_RESTART
        if (staged.status == framework::UpdateStatus::Staged) co_return framework::UpdateClient::RestartNow();
#endif
    }
    engine::Application::Quit(0);
}
#endif

[[maybe_unused]] void Started(const char* entry) {
#if !BOOT_MODULE_NO_MARK
    framework::Main::MarkRunning();
#endif
    Announce(entry);
#if BOOT_MODULE_UPDATER
    engine::Spawn(UpdateAndQuit());
#endif
}

struct HotFixMain {
    void LetGo() {
#if BOOT_MODULE_THROWS
        throw std::runtime_error("HotFixMain.LetGo failed on purpose");
#else
        FailIfAskedIn(2, "HotFixMain.LetGo");
        Started("HotFixMain.LetGo");
#endif
    }
    void Other() { Announce("HotFixMain.Other"); }
};

[[maybe_unused]] void Start() {
#if BOOT_MODULE_THROWS
    throw std::runtime_error("StartHotFix.Start failed on purpose");
#else
    FailIfAskedIn(1, "StartHotFix.Start");
    Started("StartHotFix.Start");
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
