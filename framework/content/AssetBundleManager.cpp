/*
 * Brings the catalog and bundles up to date, and loads items and scenes by key through the content
 * system. A load that tests the key list fails until UpdateContent or RestoreKeyList has set that
 * list. Finished operations, not bare items, are kept in one map by key, so that an unload can
 * release them; items and scenes share this map. The key list is stored together with the hash of
 * the active catalog, and a later start takes it back only if the hash still matches. All of this
 * state is static and has no lock.
 */
#include "framework/content/AssetBundleManager.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/core/AtomicFile.h"

#include "engine/core/Waits.h"
#include "engine/core/TypeName.h"
#include "engine/text/Format.h"
#include "engine/text/NumberFormat.h"
#include "framework/boot/Main.h"
#include "framework/boot/ProgressConst.h"
#include "framework/events/EventDispatcher.h"
#include "framework/util/DebugLogger.h"

namespace framework {

namespace {

using engine::content::ContentSystem;
using engine::content::OperationStatus;
using engine::content::StatusName;

// The content system follows the boot's remote folder, read each time a check runs.
void EnsureContentConfigured() {
    // A remote address that is already set is kept, and the copy preserves the other settings. The
    // lambda joins the two parts at each call, so a folder that UpdateClient's check changes later
    // is picked up without configuring again.
    if (!ContentSystem::Settings().remoteUrl) {
        auto settings = ContentSystem::Settings();
        settings.remoteUrl = [] { return Main::remoteBundlePath + "/" + Main::downLoadDirectory; };
        ContentSystem::Configure(std::move(settings));
    }
}

// A failure thrown inside the content system fails the operation that ran it; it goes on from
// here, so that it ends on the boot's error line like any thrown failure.
template <class T>
void RethrowThrown(const engine::content::Operation<T>& op) {
    if (op.Thrown()) std::rethrow_exception(op.Thrown());
}

void ReportDownloaded(double done) {
    EventDispatcher::Dispatch("UPDATE_LAUNCHER_DESC", Event_::Pop(LauncherProgress::UpdateBundles, engine::Format("{0:P2}", {done})));
    DebugLogger::LogWarning(engine::Format("已完成 : {0:P2}", {done}));
}

// The launcher's percentage, once a frame while the download runs. The boot itself awaits the
// download, so it goes on the moment the last bundle is in rather than at the next frame.
engine::Task<void> ReportDownloadProgress(engine::content::Operation<bool> download) {
    // Waits a frame before its first look and ends silently once the download is done;
    // UpdateContent reports the last figure itself. The operation is taken by value, so the
    // routine holds its own handle across the waits.
    for (;;) {
        co_await engine::NextFrame{};
        if (download.IsDone()) co_return;
        ReportDownloaded(download.PercentComplete());
    }
}

// An absent list answers false just as a list without the key does, so checked loads are refused
// before the list is set.
bool Listed(const std::optional<std::vector<std::string>>& keys, const std::string& key) {
    return keys && std::find(keys->begin(), keys->end(), key) != keys->end();
}

}  // namespace

// There are three answers: null when the key is empty or not cached, a pointer to the item, or a
// pointer to the static empty one for a cached operation without a result. Callers use the pointer
// at once, before any wait, since an unload may remove the entry behind it.
const std::shared_ptr<engine::content::Asset>* AssetBundleManager::_Cached(const std::string& key) {
    static const std::shared_ptr<engine::content::Asset> none;
    if (key.empty()) return nullptr;
    auto it = m_CacheAA.find(key);
    if (it == m_CacheAA.end()) return nullptr;
    const auto& r = it->second.Result();
    return r ? &*r : &none;
}

std::string AssetBundleManager::Catalog_Path() { return ContentSystem::CatalogCacheDir(); }

engine::Task<bool> AssetBundleManager::CheckCatalogUpdate(std::string _expectedVersion) {
    EnsureContentConfigured();
    m_catalogError.clear();
    std::error_code ec;
    // The whole folder goes, and with it the stored key list, which lies beside the catalog.
    // StoreKeyList has to run again after the update.
    if (std::filesystem::exists(Catalog_Path(), ec)) std::filesystem::remove_all(Catalog_Path(), ec);

    auto init = ContentSystem::Initialize();
    co_await init;
    if (init.Status() != OperationStatus::Succeeded) {
        if (!init.Error().empty()) DebugLogger::LogError(init.Error());
        ContentSystem::Release(init);
        co_return false;
    }
    auto check = ContentSystem::CheckForCatalogUpdates(std::move(_expectedVersion));
    co_await check;
    RethrowThrown(check);
    DebugLogger::LogWarning(engine::Format("catalog task status = {0}", {std::string(StatusName(check.Status()))}));
    // From here on a failure is told through `m_catalogError` while the routine still returns
    // true, so a caller has to look at both.
    if (check.Status() != OperationStatus::Succeeded) m_catalogError = check.Error().empty() ? "the catalog check failed" : check.Error();
    // Success with an empty list means the local catalog is current: nothing is updated and the
    // error text stays empty.
    if (check.Status() == OperationStatus::Succeeded && check.Result() && !check.Result()->empty()) {
        const auto ids = *check.Result();
        DebugLogger::LogWarning("catalog 版本与本地不一致,需要更新");
        for (std::size_t i = 0; i < ids.size(); ++i)
            DebugLogger::LogWarning(engine::Format(" catalog {0} : {1} ", {static_cast<int>(i), ids[i]}));
        auto update = ContentSystem::UpdateCatalogs(ids);
        co_await update;
        DebugLogger::LogWarning(engine::Format("更新catalog 完成 status = {0}", {std::string(StatusName(update.Status()))}));
        if (update.Status() != OperationStatus::Succeeded) m_catalogError = update.Error().empty() ? "the catalog update failed" : update.Error();
        if (update.Status() == OperationStatus::Succeeded && update.Result())
            for (const auto& locator : *update.Result()) DebugLogger::LogWarning("需要更新的key : " + locator.id);
        ContentSystem::Release(update);
    }
    ContentSystem::Release(init);
    ContentSystem::Release(check);
    co_return true;
}

engine::Task<void> AssetBundleManager::UpdateContent(std::optional<std::vector<std::string>> _keys) {
    EnsureContentConfigured();
    // No list becomes a present but empty one. Listed then refuses each key, yet StoreKeyList
    // accepts the list, because it asks only whether there is one.
    m_allBundleKeys = _keys ? std::move(*_keys) : std::vector<std::string>();
    auto size = ContentSystem::GetDownloadSize("all");
    co_await size;
    // The size serves the log line alone; the download below starts whatever it says.
    const std::int64_t bytes = size.Result() ? *size.Result() : 0;
    DebugLogger::LogWarning(engine::Format("需要更新的总大小: {0} ==> {1}", {bytes, BytesToSizeStr(bytes)}));
    auto download = ContentSystem::DownloadDependencies("all");
    // When there is nothing left to fetch the operation is already done, and no progress event is
    // sent.
    if (!download.IsDone()) {
        engine::Coroutine progress = engine::Spawn(ReportDownloadProgress(download));
        co_await download;
        // The progress routine is still waiting for its next frame at this point. It is stopped,
        // and the final figure is sent directly; after a failed download that is the fraction it
        // reached.
        engine::StopRoutine(progress);
        ReportDownloaded(download.PercentComplete());
    }
    RethrowThrown(download);
    ContentSystem::Release(download);
    ContentSystem::Release(size);
}

engine::Task<void> AssetBundleManager::UpdateContent(std::string _key) {
    if (_key.empty()) co_return;
    EnsureContentConfigured();
    auto size = ContentSystem::GetDownloadSize(_key);
    co_await size;
    const std::int64_t bytes = size.Result() ? *size.Result() : 0;
    // A size of 0, or a size query without a result, starts no download. The status in the log
    // line is the one right after the start, as nothing here waits for the end.
    if (bytes > 0) {
        auto download = ContentSystem::DownloadDependencies(_key);
        DebugLogger::LogWarning(engine::Format("最新的 {0} 下载 {1}  大小: {2}",
                                                     {_key, std::string(StatusName(download.Status())), BytesToSizeStr(bytes)}));
        ContentSystem::Release(download);
    }
    ContentSystem::Release(size);
}

// 1023 gives "1023B", 1536 gives 1.50KB and 1572864 gives 1.50MB. MB is the largest unit, so
// 1073741824 is shown as 1024.00MB. The decimal sign follows the current culture.
std::string AssetBundleManager::BytesToSizeStr(std::int64_t bSize) {
    if (bSize < 1024) return std::to_string(bSize) + "B";
    if (bSize < 1048576)
        return engine::FormatSingle(static_cast<float>(bSize / 1024.0f), "0.00", engine::Culture::Current()) + "KB";
    return engine::FormatSingle(static_cast<float>(bSize / 1024.0f / 1024.0f), "0.00", engine::Culture::Current()) + "MB";
}

engine::Task<std::shared_ptr<engine::content::Asset>> AssetBundleManager::_LoadAssetAsync(
    std::string key, bool checkExist, bool (*accepts)(const engine::content::Asset&)) {
    if (key.empty()) {
        DebugLogger::LogError("资源地址为 null ,无法加载");
        co_return nullptr;
    }
    // The cache is asked before the key list, so a cached key is answered even if the list no
    // longer holds it. _LoadAssetSync tests them the other way round.
    if (auto it = m_CacheAA.find(key); it != m_CacheAA.end()) {
        const auto& r = it->second.Result();
        co_return r ? *r : nullptr;
    }
    if (!checkExist || Listed(m_allBundleKeys, key)) {
        EnsureContentConfigured();
        // `accepts` is a plain function pointer without captures, so nothing it needs can go out
        // of scope during the wait.
        auto handle = ContentSystem::LoadAsset(key, accepts);
        co_await handle;
        RethrowThrown(handle);
        // A result may be absent, or present and null, so both are tested along with the status.
        // Only a success is cached on this path: after a failure the handle is released and the
        // next call tries again.
        if (handle.Result() && *handle.Result() && handle.Status() == OperationStatus::Succeeded) {
            auto item = *handle.Result();
            m_CacheAA[key] = handle;
            DebugLogger::LogWarning(engine::Format("资源 {0} 加载成功....hash = {1}",
                                                         {key, static_cast<std::uint64_t>(item->instanceId())}));
            co_return item;
        }
        DebugLogger::LogError(engine::Format("Parcelkits.LoadAssetAsync  加载  {0} 失败 : {1}",
                                                   {key, std::string(StatusName(handle.Status()))}));
        if (!handle.Error().empty()) DebugLogger::LogError(handle.Error());
        ContentSystem::Release(handle);
        co_return nullptr;
    }
    DebugLogger::LogError("资源地址不包含 " + key + ",请检查 key.txt");
    co_return nullptr;
}

std::shared_ptr<engine::content::Asset> AssetBundleManager::_LoadAssetSync(const std::string& key, bool checkExist,
                                                                          bool (*accepts)(const engine::content::Asset&)) {
    if (checkExist && !Listed(m_allBundleKeys, key)) {
        DebugLogger::LogError("资源地址不包含 " + key + ",请检查 key.txt");
        return nullptr;
    }
    if (auto it = m_CacheAA.find(key); it != m_CacheAA.end()) {
        const auto& r = it->second.Result();
        return r ? *r : nullptr;
    }
    EnsureContentConfigured();
    auto handle = ContentSystem::LoadAsset(key, accepts);
    // Blocks the calling thread until the load ends.
    handle.WaitForCompletion();
    // This comes before the caching, so a load that threw leaves no entry and the next call runs
    // it again.
    RethrowThrown(handle);
    // Cached whatever the outcome: a failed load answers null until the key is unloaded.
    m_CacheAA[key] = handle;
    if (handle.Status() != OperationStatus::Succeeded && !handle.Error().empty()) DebugLogger::LogError(handle.Error());
    const auto& r = handle.Result();
    return r ? *r : nullptr;
}

// An unknown key is ignored. Unloading is also how a failure cached by _LoadAssetSync is cleared,
// so that the key can be loaded again. A scene is unloaded by its name in the same way.
void AssetBundleManager::UnLoadAssetsBundle(const std::string& key) {
    auto it = m_CacheAA.find(key);
    if (it == m_CacheAA.end()) return;
    DebugLogger::LogWarning("卸载 " + key + " !!!");
    // Released before the erase, because the handle lives in the map entry that `it` points to.
    ContentSystem::Release(it->second);
    m_CacheAA.erase(it);
}

std::string AssetBundleManager::KeyListPath() { return Catalog_Path() + "/" + kKeyListFile; }

// For the hash "ab" and the keys "x" and "y" the text is {"catalog":"ab","keys":["x","y"]}.
// StoreKeyList and the staged update both use this form, and RestoreKeyList reads it. `dump`
// throws if a string is not valid UTF-8.
std::string AssetBundleManager::KeyListRecord(const std::string& catalogSha256, const std::vector<std::string>& keys) {
    return nlohmann::json{{"catalog", catalogSha256}, {"keys", keys}}.dump();
}

bool AssetBundleManager::StoreKeyList() {
    const std::string catalog = ContentSystem::ActiveCatalogHash();
    // Only an absent list is refused; an empty one is stored. Without an active catalog there is
    // no hash to bind the list to.
    if (!m_allBundleKeys || catalog.empty()) {
        DebugLogger::LogError("no key list or no catalog to store it with");
        return false;
    }
    std::error_code ec;
    // CheckCatalogUpdate removes this folder, so it may be missing. An error here is not looked at
    // on its own, as the write below then fails and gives the reason.
    std::filesystem::create_directories(Catalog_Path(), ec);
    std::string error;
    if (!engine::WriteFileAtomically(KeyListPath(), KeyListRecord(catalog, *m_allBundleKeys), &error)) {
        DebugLogger::LogError("the key list could not be stored: " + error);
        return false;
    }
    return true;
}

bool AssetBundleManager::RestoreKeyList() {
    // ReadWholeFile reads only a regular file (a pipe that lies there is never waited on); the
    // kind of what lies there only names the reason. Whatever it is goes with the catalog cache
    // when the cold update checks the catalog.
    using std::filesystem::file_type;
    std::error_code ec;
    const file_type kind = std::filesystem::status(KeyListPath(), ec).type();
    std::string text;
    const bool read = engine::ReadWholeFile(KeyListPath(), &text);
    // With exceptions turned off, broken or empty text gives a discarded value. It is not an
    // object, so the chain below turns it down.
    const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    const std::string catalog = ContentSystem::ActiveCatalogHash();
    std::string why;
    // The order matters: a missing file is also unreadable, so it is asked about first. The
    // members are looked up only after `contains`, because `[]` on a const object requires the key
    // to exist.
    if (kind == file_type::not_found)
        why = "there is none";
    else if (!read)
        why = kind == file_type::regular || kind == file_type::none ? "it cannot be read" : "it is not a regular file";
    else if (!record.is_object() || !record.contains("catalog") || !record["catalog"].is_string() || !record.contains("keys") ||
             !record["keys"].is_array())
        why = "it is not a key list record";
    else if (catalog.empty() || record["catalog"].get<std::string>() != catalog)
        why = "it belongs to another catalog than the active one";
    // Gathered apart from the member, so that a bad entry halfway through leaves the current key
    // list as it was. An empty array is accepted.
    std::vector<std::string> keys;
    if (why.empty()) {
        for (const auto& k : record["keys"]) {
            if (!k.is_string()) {
                why = "it holds a key that is not a string";
                break;
            }
            keys.push_back(k.get<std::string>());
        }
    }
    if (!why.empty()) {
        DebugLogger::LogError("the stored key list " + KeyListPath() + " cannot be used: " + why);
        return false;
    }
    m_allBundleKeys = std::move(keys);
    return true;
}

bool AssetBundleManager::GetContainsKey(const std::string& key) { return Listed(m_allBundleKeys, key); }

// The same as LoadSceneAsync: it returns before the scene is loaded, and the outcome comes through
// `onComplete`.
void AssetBundleManager::LoadScene(const std::string& sceneName, std::function<void(bool)> onComplete) {
    LoadSceneAsync(sceneName, std::move(onComplete));
}

void AssetBundleManager::LoadSceneAsync(const std::string& sceneName, std::function<void(bool)> onComplete) {
    engine::Spawn(_LoadSceneAsync(sceneName, std::move(onComplete)));
}

// Name and callback are taken by value, because the routine is spawned and may resume after the
// caller's own strings are gone.
engine::Task<void> AssetBundleManager::_LoadSceneAsync(std::string sceneName, std::function<void(bool)> onComplete) {
    if (sceneName.empty()) {
        DebugLogger::LogError("资源地址为 null ,无法加载");
        if (onComplete) onComplete(false);
        co_return;
    }
    if (!Listed(m_allBundleKeys, sceneName)) {
        DebugLogger::LogError("资源地址不包含 " + sceneName + ",请检查 key.txt");
        if (onComplete) onComplete(false);
        co_return;
    }
    EnsureContentConfigured();
    auto handle = ContentSystem::LoadScene(sceneName);
    co_await handle;
    // RethrowThrown is not used here, unlike in the item loads: a failed status goes to the log
    // and to `onComplete(false)`, as the spawning call does not wait for this routine.
    if (handle.Status() == OperationStatus::Succeeded) {
        // The cache is not asked before a scene load, so each call loads anew and the entry keeps
        // the latest handle.
        m_CacheAA[sceneName] = handle;
        DebugLogger::LogWarning("资源 " + sceneName + " 加载成功....");
        if (onComplete) onComplete(true);
    } else {
        DebugLogger::LogError(engine::Format("Parcelkits.LoadAssetAsync  加载  {0} 失败 : {1}",
                                                   {sceneName, std::string(StatusName(handle.Status()))}));
        if (!handle.Error().empty()) DebugLogger::LogError(handle.Error());
        ContentSystem::Release(handle);
        if (onComplete) onComplete(false);
    }
}

// Cast comes here when an item exists but is of another type, for example when a key cached as a
// TextAsset is later asked for as an AudioClipAsset. A null item does not get here; Cast passes it
// on as null.
void AssetBundleManager::_WrongType(const std::string& key, const engine::content::Asset& item) {
    throw std::runtime_error("AssetBundleManager: the cached item of \"" + key + "\" is a " +
                             engine::content::ItemTypeName(item.itemType()) + " item, not of the requested type");
}

void AssetBundleManager::ResetForTests() {
    m_CacheAA.clear();
    // The list becomes absent, not empty, so StoreKeyList refuses again until a new one is set.
    m_allBundleKeys.reset();
    m_catalogError.clear();
}

}  // namespace framework
