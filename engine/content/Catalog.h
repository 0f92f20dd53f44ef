#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"

namespace engine::content {

// What a content item decodes to when it is loaded.
enum class ItemType { Bytes, Text, Audio, Texture, Scene };

TOMEVA_API const char* ItemTypeName(ItemType type);                  // "bytes", "text", "audio", "texture", "scene"
TOMEVA_API std::optional<ItemType> ParseItemType(std::string_view name);

// How a bundle's bytes are stored on the server and in the cache.
enum class Compression { None, Zstd };

// One downloadable file. Its name on the server and in the cache is its hash, so an unchanged
// bundle keeps its name across content versions and nothing the server says becomes a path.
struct BundleInfo {
    std::string hash;             // SHA-256 of the stored bytes, 64 lower-case hex digits
    std::uint64_t size = 0;       // stored bytes
    std::uint64_t rawSize = 0;    // bytes after decompression
    Compression compression = Compression::None;

    std::string FileName() const { return hash + ".bundle"; }
};

// Where an item packed with others lies in its bundle file: `length` stored bytes from `offset`,
// stored in the bundle's compression (one zstd frame per item, so it is read alone), `rawSize`
// bytes once unpacked.
struct PackedRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t rawSize = 0;
    bool operator==(const PackedRange&) const = default;
};

struct ItemInfo {
    std::string key;
    ItemType type = ItemType::Bytes;
    std::vector<std::string> labels;        // always holds "all"
    std::size_t bundle = 0;                 // index into Catalog::bundles
    std::vector<std::size_t> dependencies;  // further bundles the item needs, indexes too
    std::optional<PackedRange> packed;      // none: the item is its whole bundle
    std::string abi;                        // the machine it is for ("arm64-v8a", ...); empty: every machine
    std::string fingerprint;                // of a game module: the ABI fingerprint its note carries
};

// What a device accepts of a catalog; a catalog beyond it is refused. Zero takes the default.
struct CatalogLimits {
    // The largest bundle, stored or decompressed (a load holds a bundle's bytes in memory).
    std::uint64_t maxBundleBytes = 0;  // default 2 GiB
    // The most bundles, items, labels of an item or dependencies of an item a catalog may list.
    std::uint64_t maxEntries = 0;  // default 4,000,000

    std::uint64_t BundleBytes() const { return maxBundleBytes ? maxBundleBytes : std::uint64_t{2} << 30; }
    std::uint64_t Entries() const { return maxEntries ? std::min<std::uint64_t>(maxEntries, 0xFFFFFFFEu) : 4'000'000; }
};

// The content catalog: every key with its type, labels, bundle and dependencies; every bundle
// with its sizes and hash; the catalog's own version. Stored as JSON (see README).
class TOMEVA_API Catalog {
public:
    std::string version;
    std::vector<ItemInfo> items;
    std::vector<BundleInfo> bundles;

    // Reads and checks a catalog: a text that is not JSON (or nests deeper than 64 levels), a
    // key listed twice (for one machine, or both for every machine and for one), an empty key or one with control characters, a bundle hash that is not
    // 64 hex digits, a size that is not a byte count within `limits`, more entries than
    // `limits` allow, an index out of range, or a label list without "all" throws
    // std::runtime_error saying which. Fields it does not know are passed over. An empty text is
    // an empty catalog. The text is read as a stream, so memory follows the catalog, not the text.
    static Catalog Parse(std::string_view json, const CatalogLimits& limits = {});
    std::string ToJson() const;

    // Keeps the items for every machine and those for `abi`, so that nothing of another machine
    // is found, downloaded or kept. A key published only for other machines makes this catalog
    // unusable here: the answer says so (empty when the catalog serves `abi`).
    std::string SelectMachine(std::string_view abi);

    // Index built by Parse (and by Reindex after edits). A key published per machine is found as
    // its first entry until SelectMachine leaves one.
    const ItemInfo* Find(std::string_view key) const;
    void Reindex();

    // Every bundle an item or a label needs (its own and its dependencies), each once, in
    // catalog order. A key is tried first, then a label. Empty when neither is known.
    std::vector<std::size_t> BundlesFor(std::string_view keyOrLabel) const;

private:
    // Open addressing over item indexes (no copy of the keys); kEmpty marks a free slot.
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<std::uint32_t> index_;
    // Builds the index; the first key found twice, or none.
    const std::string* BuildIndex();
};

// True for 64 lower-case hex digits (the only bundle names the client accepts).
TOMEVA_API bool IsBundleHash(std::string_view text);

}  // namespace engine::content
