#pragma once
// The work behind the tomeva-content subcommands, as functions the command and the tests share.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/ContentVersion.h"

namespace tomeva::content {

// How small items share bundles: each alone, with the others of their folder, or with the others
// of the same labels. A "pack" in a file's or a folder's .meta overrides it (see README).
enum class PackMode { None, Folder, Label };
std::optional<PackMode> ParsePackMode(std::string_view name);  // "none", "folder", "label"

struct BuildOptions {
    std::string source;                    // folder of source assets
    std::string out;                       // published folder (created)
    std::string version;                   // content version written to VersionInfo.json and the catalog
    std::string signKeyFile;               // Ed25519 private key (PEM); empty: the catalog is not signed
    std::string folder = "downLoadAndroid";  // content folder under `out`
    int zstdLevel = 19;
    bool compress = true;  // false: every bundle stored as it is
    PackMode pack = PackMode::Folder;
    std::uint64_t packItemMaxBytes = 64 * 1024;  // larger items always keep a bundle of their own
    std::uint64_t packMaxBytes = 256 * 1024;     // a pack takes items (raw bytes) up to this size
    // Reuse the stored bytes of unchanged sources from earlier builds into `out` (kept in
    // out/.tomeva-build-cache/); every reuse is checked against the source's bytes.
    bool useCache = true;
    // Told after each item: items done, items in all.
    std::function<void(std::size_t, std::size_t)> progress;
};

struct BuildReport {
    std::size_t items = 0;
    std::size_t bundles = 0;         // distinct bundles in the catalog
    std::size_t bundlesWritten = 0;  // of those, new files (the rest were already there)
    std::size_t bundlesReplaced = 0; // of the written, files that were there with other bytes
    std::size_t packedItems = 0;     // items that share a bundle with others
    std::size_t itemsReused = 0;     // items whose stored bytes came from an earlier build
    std::uint64_t storedBytes = 0;
    std::uint64_t rawBytes = 0;
};

// Packs `source` into `out`: VersionInfo.json, and under the content folder keys.txt,
// catalog.json, catalog.json.sig (when signed) and bundles/<sha256>.bundle. Throws
// std::runtime_error saying what is wrong with the input.
BuildReport BuildContent(const BuildOptions& options);

// The version format build and verify accept (the player's own rule).
using engine::content::IsContentVersion;

// Checks a published folder as the player would. Returns the problems found (empty: all good).
std::vector<std::string> VerifyContent(const std::string& out, const std::string& trustedKeyFile);

// Writes PREFIX.key (mode 0600) and PREFIX.pub. Throws on failure.
void WriteKeyPair(const std::string& prefix);

// Reads a whole file; throws std::runtime_error naming it when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace tomeva::content
