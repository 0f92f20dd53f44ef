/*
 * Holds the launcher's display texts and registers the stage names at static initialisation, which
 * the name lookup at the end depends on.
 */
#include "framework/boot/ProgressConst.h"

#include "engine/text/Enum.h"

namespace framework {

// Positions are not LauncherProgress values, because tips sit between the stages: GetCatalog is 1,
// but its text is at index 3. LetGoCold picks tips 1, 2 and 4 by literal index, so an insertion or
// reordering must update those too.
const std::array<std::string, 12> ProgressConst::desc = {
    "获取版本文件...",
    "获取版本文件失败,请检查网络然后重试",
    "使用版本与目标版本不一致,请下载最新版本,此过程可能耗时较长,请耐心等待",
    "开始获取catalog...",
    "Parcelkits初始化失败,请重新打开应用",
    "开始更新资源...",
    "资源更新完成",
    "开始加载配置文件",
    "开始加载登录窗口",
    "开始链接服务器...",
    "开始自动登录...",
    "开始加载角色与房间信息...",
};

namespace {

// Registered at load, so that the stage names are known to the enumeration helpers.
const bool g_registered = [] {
    using P = LauncherProgress;
    // A new stage needs an entry here as well as in the enum.
    engine::RegisterEnum<P>({{P::GetVersion, "GetVersion"},
                             {P::GetCatalog, "GetCatalog"},
                             {P::UpdateBundles, "UpdateBundles"},
                             {P::UpdateComplete, "UpdateComplete"},
                             {P::LoadConfig, "LoadConfig"},
                             {P::LoadLoginWindow, "LoadLoginWindow"},
                             {P::StartConnectIp, "StartConnectIp"},
                             {P::StartAutoLogin, "StartAutoLogin"},
                             {P::StartLoadScene, "StartLoadScene"}});
    return true;
}();

}  // namespace

std::string LauncherProgressName(LauncherProgress progress) {
    return engine::EnumInfoOf<LauncherProgress>().Name(static_cast<std::int64_t>(progress));
}

}  // namespace framework
