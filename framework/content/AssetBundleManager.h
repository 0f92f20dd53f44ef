#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/Export.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Task.h"

namespace framework {

// For the game code; the framework does not use it.
enum class TaskProgress : std::int32_t { Start = 0, Ing = 1, End = 2 };

// The static facade between the framework and the content system: catalog update and content
// download (with one "UPDATE_LAUNCHER_DESC" progress event per frame), and loads of items and
// scenes by key with the key-list check and a cache of loaded items.
// Item types: engine::content::BytesAsset (raw bytes), TextAsset, AudioClipAsset, TextureAsset.
class TOMEVA_API AssetBundleManager {
public:
    using Handle = engine::content::Operation<std::shared_ptr<engine::content::Asset>>;

    // The content system's cache directory of downloaded catalogs.
    static std::string Catalog_Path();

    // ---- update
    // False only when the content system failed to initialise. A catalog the check refused or
    // could not fetch leaves its reason in catalogError(). With `_expectedVersion` a catalog of
    // another version is refused. Here and in the loads below, a failure thrown inside the
    // content system is thrown on to the caller.
    static engine::Task<bool> CheckCatalogUpdate(std::string _expectedVersion = {});
    // Why the last CheckCatalogUpdate took no remote catalog; empty when it took one (or found
    // the local one current).
    static const std::string& catalogError() { return m_catalogError; }
    // Stores the key list (none: an empty list) and downloads everything under "all".
    static engine::Task<void> UpdateContent(std::optional<std::vector<std::string>> _keys);
    // Starts the download of one key's content and does not wait for it.
    static engine::Task<void> UpdateContent(std::string _key);

    // ---- loading
    template <class T>
    static engine::Task<std::shared_ptr<T>> LoadAssetAsync(std::string key,
                                                           std::function<void(std::shared_ptr<T>)> onComplete = {},
                                                           bool _checkExist = true) {
        // A cached key is answered in this frame alone: no inner routine, no content-system call.
        std::shared_ptr<T> typed;
        if (const auto* cached = _Cached(key))
            typed = Cast<T>(*cached, key);
        else
            typed = Cast<T>(co_await _LoadAssetAsync(key, _checkExist, &Accepts<T>), key);
        if (onComplete) onComplete(typed);
        co_return typed;
    }
    // Starts LoadAssetAsync and does not wait for it.
    template <class T>
    static void LoadAssets(std::string key, std::function<void(std::shared_ptr<T>)> onComplete = {},
                           bool _checkExist = true) {
        engine::Spawn(_LoadAssets<T>(std::move(key), std::move(onComplete), _checkExist));
    }
    template <class T>
    static std::shared_ptr<T> LoadAssetSync(const std::string& key, bool _checkExist = true) {
        return Cast<T>(_LoadAssetSync(key, _checkExist, &Accepts<T>), key);
    }
    // Starts a load of the key and keeps no handle (a warm-up).
    template <class T = engine::content::Asset>
    static void LoadAssetsPrepare(const std::string& key) {
        engine::content::ContentSystem::LoadAsset<T>(key);
    }
    // Releases and forgets the cached item of the key.
    static void UnLoadAssetsBundle(const std::string& key);
    // The key list exists and holds the key.
    static bool GetContainsKey(const std::string& key);
    static void LoadScene(const std::string& sceneName, std::function<void(bool)> onComplete = {});
    static void LoadSceneAsync(const std::string& sceneName, std::function<void(bool)> onComplete = {});

    static const std::optional<std::vector<std::string>>& allBundleKeys() { return m_allBundleKeys; }

    // ---- the key list kept with its catalog, for the starts that do not fetch keys.txt
    // The file beside the cached catalog: {"catalog": SHA-256 of the catalog's bytes, "keys": [...]}.
    static constexpr const char* kKeyListFile = "keys.json";
    static std::string KeyListPath();
    // The bytes of that file for `keys` bound to the catalog whose bytes hash to `catalogSha256`
    // (an update staged for the next start writes its own with its catalog).
    static std::string KeyListRecord(const std::string& catalogSha256, const std::vector<std::string>& keys);
    // Writes the current key list, bound to the active catalog, atomically; false (logged) when
    // there is none or it cannot be written.
    static bool StoreKeyList();
    // Takes the stored key list when it is bound to the active catalog; false (logged) when it is
    // missing, unreadable or belongs to another catalog. The key list is left as it was then.
    static bool RestoreKeyList();

    // Test access to the cache (the number of cached keys, and forgetting all state).
    static std::size_t CachedCount() { return m_CacheAA.size(); }
    static void ResetForTests();

private:
    friend struct AssetBundleManagerTestAccess;

    static std::string BytesToSizeStr(std::int64_t bSize);
    static engine::Task<std::shared_ptr<engine::content::Asset>> _LoadAssetAsync(std::string key, bool checkExist,
                                                                                  bool (*accepts)(const engine::content::Asset&));
    static std::shared_ptr<engine::content::Asset> _LoadAssetSync(const std::string& key, bool checkExist,
                                                                  bool (*accepts)(const engine::content::Asset&));
    static engine::Task<void> _LoadSceneAsync(std::string sceneName, std::function<void(bool)> onComplete);
    [[noreturn]] static void _WrongType(const std::string& key, const engine::content::Asset& item);

    template <class T>
    static bool Accepts(const engine::content::Asset& a) {
        if constexpr (std::is_same_v<T, engine::content::Asset>)
            return true;
        else
            return dynamic_cast<const T*>(&a) != nullptr;
    }
    template <class T>
    static std::shared_ptr<T> Cast(const std::shared_ptr<engine::content::Asset>& item, const std::string& key) {
        if (!item) return nullptr;
        auto typed = std::dynamic_pointer_cast<T>(item);
        if (!typed) _WrongType(key, *item);
        return typed;
    }
    template <class T>
    static engine::Task<void> _LoadAssets(std::string key, std::function<void(std::shared_ptr<T>)> onComplete, bool checkExist) {
        std::shared_ptr<T> typed;
        if (const auto* cached = _Cached(key))
            typed = Cast<T>(*cached, key);
        else
            typed = Cast<T>(co_await _LoadAssetAsync(key, checkExist, &Accepts<T>), key);
        if (onComplete) onComplete(typed);
    }
    // The cached item of a key (possibly empty, for a cached failure), or null when not cached.
    static const std::shared_ptr<engine::content::Asset>* _Cached(const std::string& key);

    static inline std::unordered_map<std::string, Handle> m_CacheAA;
    static inline std::optional<std::vector<std::string>> m_allBundleKeys;
    static inline std::string m_catalogError;
};

}  // namespace framework
