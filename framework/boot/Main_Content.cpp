// Main's calls into the content facade and the UI root during the cold update.
#include <stdexcept>

#include "framework/boot/Main.h"

#if __has_include("framework/content/AssetBundleManager.h")
#include "framework/content/AssetBundleManager.h"
#define TOMEVA_HAS_CONTENT 1
#endif

namespace framework {

void Main::ActivateLauncher() {}

engine::Task<bool> Main::CheckCatalog() {
#if TOMEVA_HAS_CONTENT
    co_return co_await AssetBundleManager::CheckCatalogUpdate();
#else
    throw std::runtime_error("this build has no content system");
    co_return false;
#endif
}

engine::Task<void> Main::DownloadContent(std::optional<std::vector<std::string>> keys) {
#if TOMEVA_HAS_CONTENT
    co_await AssetBundleManager::UpdateContent(std::move(keys));
#else
    (void)keys;
    co_return;
#endif
}

engine::Task<std::optional<std::vector<std::uint8_t>>> Main::LoadRawItem(std::string key) {
#if TOMEVA_HAS_CONTENT
    std::shared_ptr<engine::content::BytesAsset> item =
        co_await AssetBundleManager::LoadAssetAsync<engine::content::BytesAsset>(key, {}, true);
    if (!item) co_return std::nullopt;
    auto bytes = item->bytes();
    co_return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
#else
    (void)key;
    co_return std::nullopt;
#endif
}

}  // namespace framework
