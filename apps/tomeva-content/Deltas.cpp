/*
 * Makes binary patches that turn bundles of earlier versions into those of a new build, and keeps
 * the catalogs this needs. Load reads the kept catalogs, AddPatches matches their bundles to the
 * new ones by item key and fills each new bundle's patch list, and Record stores a finished
 * catalog's text for later builds to start from. AddPatches changes the catalog it is given, so it
 * has to run before that text is made, and it reads the new bundles back from the bundle folder,
 * so they must be written first.
 */
#include "apps/tomeva-content/Deltas.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "apps/tomeva-content/ContentTool.h"
#include "engine/content/Bundle.h"
#include "engine/content/ContentVersion.h"
#include "engine/content/Patch.h"
#include "engine/content/Signing.h"
#include "engine/core/AtomicFile.h"

namespace fs = std::filesystem;
using namespace engine::content;

namespace tomeva::content {

namespace {

// Newest last.
std::vector<std::pair<std::string, fs::path>> KeptVersions(const fs::path& dir) {
    std::vector<std::pair<std::string, fs::path>> out;
    std::error_code ec;
    // A folder that is not there yet sets ec and gives an empty list, so a first build needs no
    // case of its own.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json" && IsContentVersion(it->path().stem().string()))
            out.emplace_back(it->path().stem().string(), it->path());
    // Ordered as versions, not as text: 1.10.0 comes after 1.9.0, which a string comparison would
    // turn round.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return CompareContentVersions(a.first, b.first).value_or(0) < 0; });
    return out;
}

// The unpacked bytes of a bundle file, checked against its catalog entry; empty when it is gone.
std::optional<std::string> RawBytesOf(const fs::path& bundleDir, const BundleInfo& b) {
    std::string raw, error;
    if (!ReadBundle((bundleDir / b.FileName()).string(), b, true, &raw, &error)) return std::nullopt;
    return raw;
}

}  // namespace

VersionHistory::VersionHistory(const fs::path& out, const std::string& folder)
    : dir_(out / ".tomeva-build-cache" / "versions" / folder) {}

std::vector<Catalog> VersionHistory::Load(const std::string& exceptVersion) const {
    std::vector<Catalog> out;
    for (const auto& [version, path] : KeptVersions(dir_)) {
        if (version == exceptVersion) continue;
        // A catalog that cannot be read costs only the patches that would start from it; the build
        // goes on.
        try {
            out.push_back(Catalog::Parse(ReadWholeFile(path.string())));
        } catch (const std::exception&) {
        }
    }
    return out;
}

void VersionHistory::Record(const std::string& version, const std::string& catalogJson, std::size_t keep) const {
    fs::create_directories(dir_);
    std::string error;
    // The file is named by its version, so building a version again replaces its record and it
    // counts once against `keep`.
    if (!engine::WriteFileAtomically((dir_ / (version + ".json")).string(), catalogJson, &error))
        throw std::runtime_error("cannot record version " + version + ": " + error);
    auto kept = KeptVersions(dir_);
    // The oldest stand in front: of 5 kept with `keep` 3, i = 0 and i = 1 go (1 + 3 < 5) and i = 2
    // stays. With 0 even the catalog just written goes.
    for (std::size_t i = 0; i + keep < kept.size(); ++i) fs::remove(kept[i].second);
}

DeltaReport AddPatches(Catalog& catalog, const std::vector<Catalog>& older, const fs::path& bundleDir, int level) {
    DeltaReport report;
    // Which new bundle holds each key.
    std::map<std::string, std::size_t> bundleOfKey;
    for (const auto& item : catalog.items) bundleOfKey[item.key] = item.bundle;
    // The older bundles each new one may start from, by hash (one bundle may be in several versions).
    std::vector<std::map<std::string, BundleInfo>> bases(catalog.bundles.size());
    for (const Catalog& old : older)
        for (const auto& item : old.items) {
            auto it = bundleOfKey.find(item.key);
            if (it == bundleOfKey.end()) continue;
            const BundleInfo& from = old.bundles[item.bundle];
            // An equal hash means the bundle did not change and needs no patch. Several keys or
            // versions can lead to the same old bundle; emplace lists it once.
            if (from.hash != catalog.bundles[it->second].hash) bases[it->second].emplace(from.hash, from);
        }
    // Patches an earlier build already made (an unchanged bundle is listed again in each version),
    // by the bundle they make and the bundle they start from.
    std::map<std::pair<std::string, std::string>, std::pair<PatchInfo, std::string>> made;
    for (const Catalog& old : older)
        for (const auto& b : old.bundles)
            for (const auto& p : b.patches) made[{b.hash, p.from}] = {p, b.rawHash};
    for (std::size_t i = 0; i < catalog.bundles.size(); ++i) {
        BundleInfo& b = catalog.bundles[i];
        // Cleared first, so that patches already in the catalog are not listed twice.
        b.patches.clear();
        b.rawHash.clear();
        if (bases[i].empty()) continue;
        // Unpacked at the first patch that has to be made and then shared by the other bases; when
        // every patch is taken again it is never read.
        std::optional<std::string> raw;
        for (const auto& [hash, from] : bases[i]) {
            if (from.rawSize + b.rawSize > kMaxPatchSpan) continue;
            // Taken again when its file still holds exactly the bytes its name says.
            if (auto it = made.find({b.hash, hash}); it != made.end() && !it->second.second.empty()) {
                const fs::path file = bundleDir / it->second.first.FileName();
                std::error_code ec;
                if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) == it->second.first.size &&
                    Sha256Hex(ReadWholeFile(file.string())) == it->second.first.hash) {
                    ++report.patches;
                    report.patchBytes += it->second.first.size;
                    b.patches.push_back(it->second.first);
                    // The hash of the unpacked bytes comes from the older catalog here, because
                    // `raw` may still be unset.
                    b.rawHash = it->second.second;
                    continue;
                }
            }
            if (!raw && !(raw = RawBytesOf(bundleDir, b)))
                throw std::runtime_error("bundle " + b.FileName() + " cannot be read back to make its patches");
            auto oldRaw = RawBytesOf(bundleDir, from);
            // An old bundle that is gone only loses its patch, while an unreadable new one, above,
            // stops the build.
            if (!oldRaw) continue;
            const std::string patch = MakePatch(*oldRaw, *raw, level);
            // For a bundle of 1000 bytes a patch of 750 is kept (3000 > 3000 is false) and one of
            // 751 is dropped.
            if (patch.size() * 4 > b.size * 3) continue;  // not worth a second file
            PatchInfo p;
            p.from = from.hash;
            p.fromSize = from.size;
            p.fromRawSize = from.rawSize;
            p.fromCompressed = from.compression == Compression::Zstd;
            p.hash = Sha256Hex(patch);
            p.size = patch.size();
            const fs::path target = bundleDir / p.FileName();
            std::error_code ec;
            // The name comes from the patch's hash, so a file that already holds these bytes is
            // left alone and not counted as written. The cheap size test comes before the hash.
            if (!fs::is_regular_file(target, ec) || fs::file_size(target, ec) != patch.size() || Sha256Hex(ReadWholeFile(target.string())) != p.hash) {
                std::string error;
                if (!engine::WriteFileAtomically(target.string(), patch, &error))
                    throw std::runtime_error("cannot write " + target.string() + ": " + error);
                ++report.patchesWritten;
            }
            ++report.patches;
            report.patchBytes += p.size;
            b.patches.push_back(std::move(p));
        }
        if (!b.patches.empty() && raw) b.rawHash = Sha256Hex(*raw);
    }
    return report;
}

}  // namespace tomeva::content
