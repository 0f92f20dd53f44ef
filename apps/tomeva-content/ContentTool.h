#pragma once
// The work behind the tomeva-content subcommands, as functions the command and the tests share.
#include <string>
#include <vector>

namespace tomeva::content {

struct BuildOptions {
    std::string source;                    // folder of source assets
    std::string out;                       // published folder (created)
    std::string version;                   // content version written to VersionInfo.json and the catalog
    std::string signKeyFile;               // Ed25519 private key (PEM); empty: the catalog is not signed
    std::string folder = "downLoadAndroid";  // content folder under `out`
    int zstdLevel = 19;
    bool compress = true;  // false: every bundle stored as it is
};

struct BuildReport {
    std::size_t items = 0;
    std::size_t bundles = 0;         // distinct bundles in the catalog
    std::size_t bundlesWritten = 0;  // of those, new files (the rest were already there)
    std::uint64_t storedBytes = 0;
    std::uint64_t rawBytes = 0;
};

// Packs `source` into `out`: VersionInfo.json, and under the content folder keys.txt,
// catalog.json, catalog.json.sig (when signed) and bundles/<sha256>.bundle. Throws
// std::runtime_error saying what is wrong with the input.
BuildReport BuildContent(const BuildOptions& options);

// Checks a published folder as the player would. Returns the problems found (empty: all good).
std::vector<std::string> VerifyContent(const std::string& out, const std::string& trustedKeyFile);

// Writes PREFIX.key (mode 0600) and PREFIX.pub. Throws on failure.
void WriteKeyPair(const std::string& prefix);

// Reads a whole file; throws std::runtime_error naming it when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace tomeva::content
