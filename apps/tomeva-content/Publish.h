#pragma once
// Copies a content build into the folder a server (or an object store's mirror) serves.
#include <cstddef>
#include <string>

namespace tomeva::content {

struct PublishReport {
    std::size_t filesCopied = 0;   // bundles and patches new to the served folder
    std::size_t filesRemoved = 0;  // bundles, patches and catalogs no kept version needs
};

// Copies OUT into DEST in the order that keeps every moment consistent for a device: bundles and
// patches first, then the catalogs and keys.txt, VersionInfo.json last, each by an atomic
// rename. Then removes the bundles and patches that none of the `keepVersions` newest catalogs
// in DEST needs (with the catalogs of older versions). Throws std::runtime_error on failure.
PublishReport PublishContent(const std::string& out, const std::string& dest, std::size_t keepVersions = 3);

}  // namespace tomeva::content
