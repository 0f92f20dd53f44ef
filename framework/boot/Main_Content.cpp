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
    auto item = co_await AssetBundleManager::LoadAssetAsync<engine::content::RawBytes>(key, nullptr, true);
    if (!item) co_return std::nullopt;
    co_return item->bytes;
#else
    (void)key;
    co_return std::nullopt;
#endif
}

}  // namespace framework
