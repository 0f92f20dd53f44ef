#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "engine/Export.h"

namespace framework {

// The launcher's stages, in the order the boot and then the game code report them.
enum class LauncherProgress : std::int32_t {
    GetVersion = 0,
    GetCatalog = 1,
    UpdateBundles = 2,
    UpdateComplete = 3,
    LoadConfig = 4,
    LoadLoginWindow = 5,
    StartConnectIp = 6,
    StartAutoLogin = 7,
    StartLoadScene = 8,
};

// The member's name ("GetVersion"); a value outside the enumeration gives its number.
TOMEVA_API std::string LauncherProgressName(LauncherProgress progress);

// The launcher's event names and its stage and prompt texts.
class TOMEVA_API ProgressConst {
public:
    static constexpr const char* UPDATE_LAUNCHER_DESC = "UPDATE_LAUNCHER_DESC";
    static constexpr const char* UPDATE_VERSION_DESC = "UPDATE_VERSION_DESC";
    static constexpr const char* UPDATE_TIP_DESC = "UPDATE_TIP_DESC";
    static constexpr const char* DESTROY_LAUNCHER = "DESTROY_LAUNCHER";

    // 0 GetVersion, 1 tip: no remote configuration, 2 tip: a new application package is needed,
    // 3 GetCatalog, 4 tip: the content system did not initialise, 5 UpdateBundles,
    // 6 UpdateComplete, 7 LoadConfig, 8 LoadLoginWindow, 9 StartConnectIp, 10 StartAutoLogin,
    // 11 StartLoadScene.
    static const std::array<std::string, 12> desc;
};

}  // namespace framework
