#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/Export.h"
#include "engine/content/Assets.h"
#include "engine/content/Catalog.h"
#include "engine/content/Operation.h"
#include "engine/core/Task.h"

namespace engine::net {
class WebRequest;
}

namespace engine::content {

// Settings of the content system. Empty or zero fields take the default written beside them.
struct ContentSettings {
    // Base URL of the published content folder (the catalog, keys.txt and bundles/ lie under it),
    // asked for each time a catalog check runs. Empty function: no remote catalog.
    std::function<std::string()> remoteUrl;
    // The catalog shipped with the application (a catalog.json path); empty: an empty catalog.
    std::string builtInCatalog;
    // Public key (PEM text) that a remote catalog's signature must verify against. When empty,
    // trustedKeyFile is read; with neither, every remote catalog is refused.
    std::string trustedKeyPem;
    std::string trustedKeyFile;
    // Where downloaded catalogs are kept; default persistent data dir + "/com.tomeva.content/catalogs".
    std::string catalogCacheDir;
    // Where verified bundles are kept, named by hash; default ".../com.tomeva.content/bundles".
    std::string bundleCacheDir;
    // What this device accepts of a catalog (bundle sizes, counts); a catalog beyond it is refused.
    CatalogLimits catalogLimits;
    // Bundle transfers at a time. Default 8: small bundles are bound by round trips, not bytes, so
    // more connections move more of them, up to about what browsers open to one host (6 to 8).
    int maxConcurrentDownloads = 0;
    // Largest remote catalog taken (its body is held in memory); default 64 MB, room for about
    // 700,000 items.
    std::uint64_t maxCatalogBytes = 0;
    // Bundles from this size on keep an interrupted download for the next try (resume); smaller
    // ones start again, which costs less than the bookkeeping. Default 256 KB.
    std::uint64_t resumeMinBytes = 0;
    // Every load checks a cached bundle: its size, the frame checksum of a compressed one and
    // the SHA-256 of a stored one (or of a compressed one packed without frame checksums). This
    // checks the SHA-256 of compressed ones too.
    bool verifyCachedHash = false;
    // Flush each bundle to disk before it is renamed into the cache, so a crash never leaves a
    // cached bundle with missing bytes. Bundles below smallBundleBytes are not flushed: the
    // check on every load catches the same damage at less cost than a flush per file (a damaged
    // bundle is evicted and fetched again).
    bool flushToDisk = true;
    std::uint64_t smallBundleBytes = 0;  // default 256 KB
    // The record of the highest catalog version this device has accepted; a remote catalog older
    // than it is refused. Kept apart from the catalog cache, which every check empties. Default:
    // beside the catalog cache directory, "highest-version".
    std::string versionRecordFile;
};

// A catalog that an update brought in.
struct ResourceLocator {
    std::string id;
};

// A remote catalog fetched and checked for an update, not taken.
struct CatalogOffer {
    enum class Verdict {
        Verified,     // signed by the trusted key, within the limits, usable here, of the right version
        Unreachable,  // a request for it failed (network, time limit, a status other than 2xx)
        Refused,      // it came but fails a check (its reason says which)
    };
    Verdict verdict = Verdict::Unreachable;
    std::string reason;  // why not, unless Verified
    Catalog catalog;     // as this device uses it (the items of its machine)
    std::string json, signature;
};

// Why `request`, held in memory with the body cap `cap`, failed because its answer was longer
// (refused unread); empty when it did not.
TOMEVA_API std::string BodyCapRefusal(const net::WebRequest& request, std::uint64_t cap);

// The content system: a catalog of keys, labels and bundles; downloads into a cache of verified
// bundles; loads of items and scenes by key. Main thread only; operations resume on the frame
// loop (they advance inside WebRequest::PollAll).
class TOMEVA_API ContentSystem {
public:
    // Replaces the settings (and forgets the loaded catalog). Reads nothing yet.
    static void Configure(ContentSettings settings);
    static const ContentSettings& Settings();
    static std::string CatalogCacheDir();
    static std::string BundleCacheDir();

    // Loads the local catalog: the cached remote catalog when there is a valid one, else the
    // built-in one. Fails when the cache directories cannot be made or the built-in catalog is
    // unreadable.
    static Operation<bool> Initialize();
    // Fetches the remote catalog and its signature, verifies them and compares with the local
    // catalog: the ids of catalogs that differ (at most one: "RemoteCatalog"). Fails on a network
    // error, a signature that does not verify, a catalog that does not read, a version older than
    // the highest one accepted, or (when `expectedVersion` is given) another version than that;
    // nothing of a refused catalog is kept.
    static Operation<std::vector<std::string>> CheckForCatalogUpdates(std::string expectedVersion = {});
    // The check behind CheckForCatalogUpdates, for any content folder: fetches the catalog that
    // `folderUrl` offers for `version` (the version's one signed file, or where that is absent
    // the catalog and its signature) and checks it the same way. Keeps nothing.
    static Task<CatalogOffer> FetchCatalogOffer(std::string folderUrl, std::string version);
    // Body caps of the remote catalog (maxCatalogBytes or its default) and of its signature
    // (128 hex digits, with room for a line end).
    static std::uint64_t MaxCatalogBytes();
    static constexpr std::uint64_t kMaxSignatureBytes = 512;
    // Makes the verified remote catalog of the last check the active one, stores it in the
    // catalog cache and raises the highest accepted version to its version.
    static Operation<std::vector<ResourceLocator>> UpdateCatalogs(const std::vector<std::string>& ids);
    // Stored bytes of the bundles a key or label needs that are not in the cache yet.
    static Operation<std::int64_t> GetDownloadSize(std::string_view keyOrLabel);
    // Downloads the bundles a key or label needs (several at once, resuming interrupted files,
    // verifying each before it enters the cache). PercentComplete follows the bytes. Fails when
    // any bundle failed (the others stay cached).
    static Operation<bool> DownloadDependencies(std::string_view keyOrLabel);
    // The same for a catalog that is not the active one (an update staged for the next start):
    // its bundles come into the same cache, where the active catalog's loads find them too.
    static Operation<bool> DownloadCatalogDependencies(const Catalog& catalog, std::string_view keyOrLabel);
    // The bytes of an item of `catalog` read from the bundle cache and checked against their
    // hash; none, with the reason in `*error`, when it is not there whole.
    static std::optional<std::string> ReadCachedItem(const Catalog& catalog, std::string_view key, std::string* error);
    // Loads an item; `accepts` tells whether the item is of the requested type (a mismatch
    // fails the load). Downloads what is missing first.
    static Operation<std::shared_ptr<Asset>> LoadAsset(std::string_view key, bool (*accepts)(const Asset&));
    template <class T>
    static Operation<std::shared_ptr<Asset>> LoadAsset(std::string_view key) {
        if constexpr (std::is_same_v<T, Asset>)
            return LoadAsset(key, nullptr);
        else
            return LoadAsset(key, [](const Asset& a) { return dynamic_cast<const T*>(&a) != nullptr; });
    }
    // Loads a scene item and replaces the open scenes with it (nodes kept across scene changes
    // stay), activated once built.
    static Operation<std::shared_ptr<Asset>> LoadScene(std::string_view key);
    // Gives up a handle (its item goes once no other handle holds it).
    template <class T>
    static void Release(Operation<T>& handle) {
        handle.Release();
    }

    static const Catalog& ActiveCatalog();
    // SHA-256 of the active catalog's bytes (initialising when needed); empty when there is none.
    // What is stored beside a catalog names it by this.
    static std::string ActiveCatalogHash();
    static std::string VersionRecordFile();
    // The highest catalog version this device accepted; empty when it accepted none yet.
    static std::string HighestAcceptedVersion();
    // Raises that record to `version` (a catalog taken another way than UpdateCatalogs, such as an
    // update staged for the next start); it never goes down.
    static void RaiseHighestAcceptedVersion(const std::string& version);
    // Removes the cached bundles (and interrupted downloads) that none of the `kept` catalogs
    // refers to; the number of files removed. Bundles being fetched stay, and so do the patch
    // bases of kept bundles not yet held; an unpacked copy beside a held stored bundle goes.
    static std::size_t PruneBundleCache(const std::vector<const Catalog*>& kept);
    // True when the active catalog is the one the next start will load (built in, or kept in the
    // catalog cache); false before initialising and after an update whose catalog could not be
    // written, which holds for this run only.
    static bool ActiveCatalogIsStored();
    // Whether a bundle is in the cache with its catalog size.
    static bool IsCached(const BundleInfo& bundle);
    // Turns a bundle's bytes into the item its catalog entry says (internal).
    static std::shared_ptr<Asset> DecodeItem(const ItemInfo& item, std::string raw, std::string* error);
    // The same from bytes that other items may share (they are never changed).
    static std::shared_ptr<Asset> DecodeItem(const ItemInfo& item, std::shared_ptr<const std::string> raw,
                                             std::string* error);
    // Forgets everything in memory (tests, and a fresh start after the settings changed).
    static void Reset();
};

}  // namespace engine::content
