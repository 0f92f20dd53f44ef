#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The content catalog: every key with its type, labels, bundle and dependencies; every bundle
// with its sizes and hash; the catalog's own version. Stored as JSON (see README).
class TOMEVA_API Catalog {
public:
    std::string version;
    std::vector<ItemInfo> items;
    std::vector<BundleInfo> bundles;

    // Reads and checks a catalog: a key listed twice (for one machine, or both for every machine
    // and for one), an empty key or one with control
    // characters, a bundle hash that is not 64 hex digits, an index out of range, or a label
    // list without "all" throws std::runtime_error saying which. An empty text is an empty catalog.
    static Catalog Parse(std::string_view json);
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
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

// True for 64 lower-case hex digits (the only bundle names the client accepts).
TOMEVA_API bool IsBundleHash(std::string_view text);

}  // namespace engine::content
