#pragma once
// Patches from the bundles of earlier versions to the bundles of a new one, and the record of
// the versions a build folder published that they start from.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/content/Catalog.h"

namespace tomeva::content {

// The catalogs of the last versions built into one content folder, kept in
// OUT/.tomeva-build-cache/versions/<folder>/<version>.json.
class VersionHistory {
public:
    VersionHistory(const std::filesystem::path& out, const std::string& folder);
    // The kept catalogs, oldest first, without `exceptVersion`. Unreadable ones are skipped.
    std::vector<engine::content::Catalog> Load(const std::string& exceptVersion) const;
    // Records a newly built catalog and forgets all but the `keep` newest versions.
    void Record(const std::string& version, const std::string& catalogJson, std::size_t keep) const;

private:
    std::filesystem::path dir_;
};

struct DeltaReport {
    std::size_t patches = 0;        // patches listed in the catalog
    std::size_t patchesWritten = 0; // of those, new files
    std::uint64_t patchBytes = 0;   // bytes of the listed patches
};

// Adds to every bundle of `catalog` a patch from each bundle of `older` that held one of its
// keys and had other bytes, where the patch is at most 3/4 of the bundle; patch files are
// written into `bundleDir` beside the bundles they start from, which must be there (a bundle
// whose file is gone gets no patch from it).
DeltaReport AddPatches(engine::content::Catalog& catalog, const std::vector<engine::content::Catalog>& older,
                       const std::filesystem::path& bundleDir, int level);

}  // namespace tomeva::content
