// Main's cold update: the remote configuration, the catalog and the download behind the launcher
// screen, then the stored version, module and metadata images, and the start of "HotFix".
#include <any>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <system_error>

#include "engine/content/Assets.h"
#include "engine/content/ContentSystem.h"
#include "engine/text/Format.h"
#include "framework/boot/BootGuard.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "framework/boot/ProgressConst.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/events/EventDispatcher.h"
#include "framework/ui/UiManager.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"
#include "framework/util/ExtendMethodsCore_Hash.h"
#include "framework/util/ExtendMethodsCore_Hierarchy.h"

namespace framework {

namespace {

// Launcher events go out on the static bus, with no sender.
void Announce(const char* name, std::any p1, std::any p2 = {}) { EventDispatcher::Dispatch(name, std::move(p1), std::move(p2)); }

}  // namespace

void Main::ActivateLauncher() {
    UiManager* ui = UiManager::Instance();
    Launcher* launcher = ui ? ui->launcher() : nullptr;
    // The launcher registers its listeners when its node first becomes active, so this comes
    // before the first launcher event.
    if (launcher) ExtendMethodsCore::SafeActive(&launcher->GetNode(), true);
}

engine::Task<std::shared_ptr<engine::content::BytesAsset>> Main::LoadRawItem(std::string key) {
    co_return co_await AssetBundleManager::LoadAssetAsync<engine::content::BytesAsset>(key, {}, true);
}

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

    // The signed catalog must carry the version the configuration offers.
    if (!co_await AssetBundleManager::CheckCatalogUpdate(m_prepareConfig->version)) {
        DebugLogger::LogError("Parcelkit 初始化失败 !!!");
        Announce(ProgressConst::UPDATE_TIP_DESC, ProgressConst::desc[4], false);
        co_return;
    }
    // Without the offered catalog the update cannot deliver its version: it stops here, before
    // anything is downloaded or stored, and the error line says why.
    if (!AssetBundleManager::catalogError().empty())
        throw std::runtime_error("the content catalog of version " + m_prepareConfig->version +
                                 " was not taken, so nothing was updated: " + AssetBundleManager::catalogError());

    Announce(ProgressConst::UPDATE_LAUNCHER_DESC, LauncherProgress::UpdateBundles);
    co_await AssetBundleManager::UpdateContent(std::move(keys));
    DebugLogger::LogWarning("更新资源完成...");

    Announce(ProgressConst::UPDATE_LAUNCHER_DESC, LauncherProgress::UpdateComplete);
    const std::string version = m_prepareConfig->version;
    Announce(ProgressConst::UPDATE_VERSION_DESC, version);

    // What is stored stays consistent whatever moment the process dies at: the old version file
    // goes first, the module with its digest and the metadata images follow, and the new version
    // is written last. Until then the next boot finds no version and takes the cold update again.
    std::error_code ec;
    std::filesystem::remove(versionPath(), ec);
    std::shared_ptr<engine::content::BytesAsset> module = co_await LoadRawItem("HotFixGo");
    if (module) {
        // The digest first: a module whose digest does not match is refused, never an old one
        // taken for new.
        std::filesystem::remove(EUtil::externalDataPath() + "/dll/HotFixGo.bytes" + kDigestSuffix, ec);
        // The digest is computed on a worker while the module is written and flushed to disk
        // (the bytes are not changed meanwhile; the module asset outlives the worker).
        std::future<std::string> digest = std::async(std::launch::async | std::launch::deferred,
                                                     [bytes = module->bytes()] { return CachedModuleDigest(bytes); });
        EUtil::SaveFile("dll/HotFixGo.bytes", module->bytes(), false, true);
        EUtil::SaveFile(std::string("dll/HotFixGo.bytes") + kDigestSuffix, digest.get(), false, true);
    } else {
        // The new version's module did not come: an older one must not be started as current.
        DeleteHotFixGoCache();
    }
    // The images before the version: a start killed after the version but before them would pair
    // this module with another release's images, or none.
    co_await LoadAotDll(isLoadMetaData);
    // A catalog that could not be kept (a full disk, say) holds for this run only, and so does a
    // key list that could not be kept with it. With the version stored, the next start would take
    // the cached start without them; without it, the next start takes the cold update again.
    // The version stored is the signed catalog's (checked against the configuration's above).
    using engine::content::ContentSystem;
    const std::string signedVersion = ContentSystem::ActiveCatalog().version;
    if (ContentSystem::ActiveCatalogIsStored() && AssetBundleManager::StoreKeyList()) {
        EUtil::SaveFile("dll/version.text", signedVersion, false, true);
        // The update is complete: bundles of older catalogs are no longer needed, but for those of
        // the release a rollback restores and of a staged update.
        BootGuard::PruneBundleCache();
    } else {
        DebugLogger::LogError("the content catalog or its key list could not be stored, so neither is the version " +
                              signedVersion + ": the next start takes the cold update again");
    }

    co_await RunHybrid();
}

engine::Task<void> Main::LoadAotDll(bool isLoadMetaData) {
    if (aotDlls.empty()) co_return;
    const std::size_t count = aotDlls.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = aotDlls[i];
        std::shared_ptr<engine::content::BytesAsset> image = co_await LoadRawItem(name);
        if (!image) continue;
        EUtil::SaveFile("dll/" + name + ".bytes", image->bytes(), false, true);
        if (isLoadMetaData) SupplementImage(name, image->bytes());
    }
    if (isLoadMetaData) DebugLogger::LogWarning("元数据加载完成....");
}

engine::Task<void> Main::RunHybrid() {
    std::shared_ptr<engine::content::BytesAsset> item = co_await LoadRawItem("HotFix");
    if (!item) co_return;
    StartEntry(item->bytes(), "HotFix", "StartHotFix", "Start", true, "", m_prepareConfig ? m_prepareConfig->version : m_localVerison);
}

}  // namespace framework
