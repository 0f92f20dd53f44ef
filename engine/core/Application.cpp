/*
 * Keeps the application's process-wide settings in one state object and answers path and platform
 * queries from it. Paths and platform are worked out anew on each call: a value set by the caller
 * wins, then come the environment or the program's location, then a built-in fallback. A changed
 * identifier therefore moves the default data path at once. A quit request is just a flag and an
 * exit code that stay set until they are cleared.
 */
#include "engine/core/Application.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/core/Settings.h"

#ifndef TOMEVA_PROJECT_VERSION
#define TOMEVA_PROJECT_VERSION "1.1.0"  // keep in step with project(VERSION) in CMakeLists.txt
#endif

namespace engine {
namespace {

// Serves both PlatformName and ParsePlatform. A new platform needs a row here and a larger array
// size; without a row it reads "Unknown" and cannot be parsed.
constexpr std::array<std::pair<RuntimePlatform, const char*>, 7> kPlatformNames{{
    {RuntimePlatform::Editor, "Editor"},
    {RuntimePlatform::LinuxPlayer, "LinuxPlayer"},
    {RuntimePlatform::WindowsPlayer, "WindowsPlayer"},
    {RuntimePlatform::OSXPlayer, "OSXPlayer"},
    {RuntimePlatform::Android, "Android"},
    {RuntimePlatform::IPhonePlayer, "IPhonePlayer"},
    {RuntimePlatform::WebGLPlayer, "WebGLPlayer"},
}};

struct AppState {
    std::string persistentDataPath;  // empty: default
    std::string dataPath;            // empty: default
    std::optional<RuntimePlatform> platformOverride;
    std::string version = TOMEVA_PROJECT_VERSION;
    std::string identifier = "com.orvel.tomeva";
    int targetFrameRate = -1;
    bool runInBackground = false;
    int sleepTimeout = SleepTimeout::SystemSetting;
    bool quitRequested = false;
    int exitCode = 0;
};

// Built on the first call, so static initialisers elsewhere may use it before main starts.
AppState& S() {
    static AppState* state = new AppState();  // never destroyed: read during exit
    return *state;
}

// A variable that is set but empty counts as unset.
std::string NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// "/data//" becomes "/data", but a lone "/" stays, since stripping it would leave the empty string
// that means "use the default".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Never yields Editor; that comes only from the override or the environment.
RuntimePlatform BuildPlatform() {
#if defined(__ANDROID__)
    return RuntimePlatform::Android;
#elif defined(_WIN32)
    return RuntimePlatform::WindowsPlayer;
#elif defined(__APPLE__)
    return RuntimePlatform::OSXPlayer;
#else
    return RuntimePlatform::LinuxPlayer;
#endif
}

}  // namespace

const char* PlatformName(RuntimePlatform platform) {
    for (auto& [p, name] : kPlatformNames)
        if (p == platform) return name;
    return "Unknown";
}

std::optional<RuntimePlatform> ParsePlatform(std::string_view name) {
    for (auto& [p, n] : kPlatformNames)
        if (name == n) return p;
    return std::nullopt;
}

// With XDG_DATA_HOME unset and HOME "/home/u", the default is
// "/home/u/.local/share/tomeva/com.orvel.tomeva". The path is only composed here, and no directory
// is created.
std::string Application::persistentDataPath() {
    if (!S().persistentDataPath.empty()) return S().persistentDataPath;
    std::string base = NonEmptyEnv("XDG_DATA_HOME");
    if (base.empty()) {
        std::string home = NonEmptyEnv("HOME");
        base = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
    }
    return WithoutTrailingSlash(base) + "/tomeva/" + S().identifier;
}

void Application::SetPersistentDataPath(std::string path) { S().persistentDataPath = WithoutTrailingSlash(std::move(path)); }

std::string Application::dataPath() {
    if (!S().dataPath.empty()) return S().dataPath;
    std::error_code ec;
    // This link is Linux's path to the running program; "/opt/game/run" gives
    // "/opt/game/run_Data". Where it cannot be read, `ec` is set and the working directory is used
    // instead.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Passing `ec` again makes a failure here return an empty path instead of throwing.
    if (ec || exe.empty()) return std::filesystem::current_path(ec).string();
    return (exe.parent_path() / (exe.filename().string() + "_Data")).string();
}

void Application::SetDataPath(std::string path) { S().dataPath = WithoutTrailingSlash(std::move(path)); }

RuntimePlatform Application::platform() {
    if (S().platformOverride) return *S().platformOverride;
    // An unset variable arrives as "", which matches no table row, so it falls through to the
    // build's platform just as an unknown name does.
    if (auto fromEnv = ParsePlatform(NonEmptyEnv("TOMEVA_PLATFORM"))) return *fromEnv;
    return BuildPlatform();
}

void Application::SetPlatformOverride(std::optional<RuntimePlatform> platform) { S().platformOverride = platform; }

// Asks platform(), as isMobilePlatform does, so an override or the environment variable changes
// both answers.
bool Application::isEditor() { return platform() == RuntimePlatform::Editor; }

bool Application::isMobilePlatform() {
    RuntimePlatform p = platform();
    return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}

std::string Application::version() { return S().version; }
void Application::SetVersion(std::string version) { S().version = std::move(version); }
std::string Application::identifier() { return S().identifier; }
void Application::SetIdentifier(std::string identifier) { S().identifier = std::move(identifier); }
int Application::targetFrameRate() { return S().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { S().targetFrameRate = fps; }
bool Application::runInBackground() { return S().runInBackground; }
void Application::SetRunInBackground(bool run) { S().runInBackground = run; }
int Application::sleepTimeout() { return S().sleepTimeout; }
void Application::SetSleepTimeout(int seconds) { S().sleepTimeout = seconds; }

// The request is recorded before the settings are saved, so it already stands while Save runs. A
// second call replaces the exit code.
void Application::Quit(int exitCode) {
    S().quitRequested = true;
    S().exitCode = exitCode;
    Settings::Save();
}

bool Application::IsQuitRequested() { return S().quitRequested; }
int Application::exitCode() { return S().exitCode; }

// The exit code is reset too, so a later run does not report the earlier one's.
void Application::ClearQuitRequest() {
    S().quitRequested = false;
    S().exitCode = 0;
}

}  // namespace engine
