// A well-formed module. GENERATION tells builds apart (an older and a newer module). Its static
// initialiser logs where it was mapped from, so tests see that it ran and how the bytes were
// stored; its static finaliser leaves an environment mark, so tests see when it was unmapped.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "engine/core/Log.h"
#include "engine/loader/ModuleEntry.h"

#ifndef GENERATION
#error "GENERATION must be set"
#endif

namespace {

const std::string kGeneration = std::to_string(GENERATION);

std::string ModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

struct Lifetime {
    Lifetime() {
        Dl_info info{};
        ::dladdr(reinterpret_cast<void*>(&ModeOf), &info);
        std::string path = info.dli_fname ? info.dli_fname : "";
        std::string dir = path.substr(0, path.find_last_of('/'));
        engine::Log::Info("good module initialised generation=" + kGeneration + " from=" + path +
                          " mode=" + ModeOf(path) + " dir-mode=" + ModeOf(dir));
    }
    ~Lifetime() { ::setenv("TOMEVA_TEST_MODULE_FINALISED", kGeneration.c_str(), 1); }
} g_lifetime;

int g_instances = 0;
int g_starts = 0;

class HotFixMain {
public:
    HotFixMain() { ++g_instances; }
    ~HotFixMain() { engine::Log::Info("HotFixMain destroyed generation=" + kGeneration); }
    void LetGo() {
        ++calls_;
        engine::Log::Info("HotFixMain.LetGo generation=" + kGeneration + " instances=" + std::to_string(g_instances) +
                          " calls=" + std::to_string(calls_));
    }

private:
    int calls_ = 0;
};

struct StartHotFix {
    static void Start() {
        ++g_starts;
        engine::Log::Info("StartHotFix.Start generation=" + kGeneration + " starts=" + std::to_string(g_starts));
    }
};

constexpr engine::ModuleMethodEntry kMainMethods[] = {engine::DeclareMethod<&HotFixMain::LetGo>("LetGo")};
constexpr engine::ModuleMethodEntry kStartMethods[] = {engine::DeclareStaticMethod<&StartHotFix::Start>("Start")};
constexpr engine::ModuleTypeEntry kTypes[] = {
    engine::DeclareType<HotFixMain>("HotFixMain", kMainMethods),
    engine::DeclareStaticType("StartHotFix", kStartMethods),
};

}  // namespace

TOMEVA_MODULE_ENTRY(kTypes)
