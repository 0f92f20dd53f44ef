// Main's cold update: the remote configuration, the catalog and the download behind the launcher
// screen, then the stored version, module and metadata images, and the start of "HotFix".
#include <any>
#include <filesystem>
#include <system_error>

#include "engine/text/Format.h"
#include "framework/boot/Main.h"
#include "framework/boot/ProgressConst.h"
#include "framework/events/EventDispatcher.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"
#include "framework/util/ExtendMethodsCore_Hash.h"

namespace framework {

namespace {

// Launcher events go out on the static bus, with no sender.
void Announce(const char* name, std::any p1, std::any p2 = {}) { EventDispatcher::Dispatch(name, std::move(p1), std::move(p2)); }

}  // namespace

engine::Task<void> Main::LetGoCold(bool isLoadMetaData) {
    DebugLogger::LogWarning("热更界面,走冷更逻辑");
    ActivateLauncher();
    Announce(ProgressConst::UPDATE_VERSION_DESC, m_localVerison);
    Announce(ProgressConst::UPDATE_LAUNCHER_DESC, LauncherProgress::GetVersion);

    m_versionState = co_await GetRemotePath();
    if (m_versionState < 0) {
        bool newPackage = m_versionState == -1;
        if (newPackage) DeleteHotFixGoCache();
        Announce(ProgressConst::UPDATE_TIP_DESC, ProgressConst::desc[newPackage ? 2 : 1], newPackage);
        co_return;
    }

    std::optional<std::vector<std::string>> keys = co_await GetRemoteAllBundleKeys();
    Announce(ProgressConst::UPDATE_LAUNCHER_DESC, LauncherProgress::GetCatalog);

    if (!co_await CheckCatalog()) {
        DebugLogger::LogError("Parcelkit 初始化失败 !!!");
        Announce(ProgressConst::UPDATE_TIP_DESC, ProgressConst::desc[4], false);
        co_return;
    }

    Announce(ProgressConst::UPDATE_LAUNCHER_DESC, LauncherProgress::UpdateBundles);
    co_await DownloadContent(std::move(keys));
    DebugLogger::LogWarning("更新资源完成...");

    Announce(ProgressConst::UPDATE_LAUNCHER_DESC, LauncherProgress::UpdateComplete);
    const std::string version = m_prepareConfig->version;
    Announce(ProgressConst::UPDATE_VERSION_DESC, version);

    // What is stored stays consistent whatever moment the process dies at: the old version file
    // goes first, the module with its digest follows, and the new version is written last. Until
    // then the next boot finds no version and takes the cold update again.
    std::error_code ec;
    std::filesystem::remove(versionPath(), ec);
    std::optional<std::vector<std::uint8_t>> module = co_await LoadRawItem("HotFixGo");
    if (module) {
        // The digest first: a module whose digest does not match is refused, never an old one
        // taken for new.
        std::filesystem::remove(EUtil::externalDataPath() + "/dll/HotFixGo.bytes" + kDigestSuffix, ec);
        EUtil::SaveFile("dll/HotFixGo.bytes", std::span<const std::uint8_t>(*module), false, true);
        EUtil::SaveFile(std::string("dll/HotFixGo.bytes") + kDigestSuffix,
                        ExtendMethodsCore::GetSHA256(std::span<const std::uint8_t>(*module)), false, true);
    } else {
        // The new version's module did not come: an older one must not be started as current.
        DeleteHotFixGoCache();
    }
    EUtil::SaveFile("dll/version.text", version, false, true);

    co_await LoadAotDll(isLoadMetaData);
    co_await RunHybrid();
}

engine::Task<void> Main::LoadAotDll(bool isLoadMetaData) {
    if (aotDlls.empty()) co_return;
    const std::size_t count = aotDlls.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = aotDlls[i];
        std::optional<std::vector<std::uint8_t>> image = co_await LoadRawItem(name);
        if (!image) continue;
        EUtil::SaveFile("dll/" + name + ".bytes", std::span<const std::uint8_t>(*image), false, true);
        if (isLoadMetaData) SupplementImage(name, *image);
    }
    if (isLoadMetaData) DebugLogger::LogWarning("元数据加载完成....");
}

engine::Task<void> Main::RunHybrid() {
    std::optional<std::vector<std::uint8_t>> bytes = co_await LoadRawItem("HotFix");
    if (!bytes) co_return;
    StartEntry(*bytes, "HotFix", "StartHotFix", "Start", true);
}

}  // namespace framework
