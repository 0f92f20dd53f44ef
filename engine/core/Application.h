#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace engine {

// The platform the application runs on. The editor is the desktop development host; every
// other member is a built player.
enum class RuntimePlatform { Editor, LinuxPlayer, WindowsPlayer, OSXPlayer, Android, IPhonePlayer, WebGLPlayer };

// "Editor", "LinuxPlayer", ... (the member's own name).
TOMEVA_API const char* PlatformName(RuntimePlatform platform);
// The member whose name is `name` (exact), or nothing.
TOMEVA_API std::optional<RuntimePlatform> ParsePlatform(std::string_view name);

// The application's settings and paths. Plain values that the frame loop and the framework read;
// everything is main-thread state.
class TOMEVA_API Application {
public:
    // Writable directory that survives restarts, without a trailing "/". Default:
    // $XDG_DATA_HOME (or ~/.local/share) + "/tomeva/" + identifier(). Setting "" restores it.
    static std::string persistentDataPath();
    static void SetPersistentDataPath(std::string path);

    // The application's own data folder, without a trailing "/". Default: the folder "<exe>_Data"
    // beside the running program. Setting "" restores it.
    static std::string dataPath();
    static void SetDataPath(std::string path);

    // The running platform: the override if set, else $TOMEVA_PLATFORM if it names a platform,
    // else the build's desktop platform (LinuxPlayer on Linux).
    static RuntimePlatform platform();
    // Lets tests and the player pretend to be another platform; nothing clears it.
    static void SetPlatformOverride(std::optional<RuntimePlatform> platform);
    static bool isEditor();
    // A phone or tablet.
    static bool isMobilePlatform();

    // The application version, "X.Y.Z". Default: the build's project version.
    static std::string version();
    static void SetVersion(std::string version);

    // The package identifier, default "com.orvel.tomeva".
    static std::string identifier();
    static void SetIdentifier(std::string identifier);

    // Frames per second the frame loop aims for; 0 or less means as fast as the loop allows.
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    static bool runInBackground();
    static void SetRunInBackground(bool run);
    // Seconds of inactivity before the screen sleeps; SleepTimeout::NeverSleep keeps it on.
    static int sleepTimeout();
    static void SetSleepTimeout(int seconds);

    // Asks the frame loop to stop after the current frame; saves the persisted settings.
    static void Quit(int exitCode = 0);
    static bool IsQuitRequested();
    static int exitCode();
    // Withdraws a quit request (tests, and a player that runs the loop again).
    static void ClearQuitRequest();
};

struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

}  // namespace engine
