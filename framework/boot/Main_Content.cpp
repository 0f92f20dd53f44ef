// Main's calls into the content facade and the UI root during the cold update.
#include "engine/content/Assets.h"
#include "framework/util/ExtendMethodsCore_Hierarchy.h"
#include "framework/util/FUtil.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/ui/UiManager.h"

namespace framework {

void Main::ActivateLauncher() {
    UiManager* ui = UiManager::Instance();
    Launcher* launcher = ui ? ui->launcher() : nullptr;
    // The launcher registers its listeners when its node first becomes active, so this comes
    // before the first launcher event.
    if (launcher) ExtendMethodsCore::SafeActive(&launcher->GetNode(), true);
}

engine::Task<bool> Main::CheckCatalog() { co_return co_await AssetBundleManager::CheckCatalogUpdate(); }

engine::Task<void> Main::DownloadContent(std::optional<std::vector<std::string>> keys) {
    co_await AssetBundleManager::UpdateContent(std::move(keys));
}

engine::Task<std::optional<std::vector<std::uint8_t>>> Main::LoadRawItem(std::string key) {
    std::shared_ptr<engine::content::BytesAsset> item =
        co_await AssetBundleManager::LoadAssetAsync<engine::content::BytesAsset>(key, {}, true);
    if (!item) co_return std::nullopt;
    auto bytes = item->bytes();
    co_return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace framework
