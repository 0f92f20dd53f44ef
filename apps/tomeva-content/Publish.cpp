/*
 * Brings a finished build into a served folder and clears out what its kept versions no longer
 * use. PublishContent reads the folder name and version from VersionInfo.json, copies the files
 * the catalog names, then the catalogs, then VersionInfo.json, and only after that removes old
 * catalogs and the files none of the remaining ones list. The order matters: a reader that sees a
 * catalog must find its bundles in place. A run that stopped halfway can be repeated, since files
 * already there and intact are skipped.
 */
#include "apps/tomeva-content/Publish.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/tomeva-content/ContentTool.h"
#include "engine/content/Catalog.h"
#include "engine/content/ContentVersion.h"
#include "engine/content/Signing.h"
#include "engine/core/AtomicFile.h"

namespace fs = std::filesystem;
using namespace engine::content;

namespace tomeva::content {

namespace {

void CopyAtomically(const fs::path& from, const fs::path& to) {
    std::string error;
    fs::create_directories(to.parent_path());
    if (!engine::WriteFileAtomically(to.string(), ReadWholeFile(from.string()), &error))
        throw std::runtime_error("cannot write " + to.string() + ": " + error);
}

// A published file named by its SHA-256 that holds exactly those bytes (a damaged upload or a
// disk fault of the right size is no such file).
bool HoldsItsName(const fs::path& file, std::uint64_t size) {
    std::error_code ec;
    // The size is compared first because it is cheap; only a file of the right size is read and
    // hashed.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != size || ec) return false;
    // A SHA-256 in hex is 64 characters, so this cuts off the .bundle or .patch ending.
    return Sha256Hex(ReadWholeFile(file.string())) == file.filename().string().substr(0, 64);
}

// The files a catalog needs under bundles/.
void AddNeeded(const Catalog& c, std::set<std::string>* names) {
    for (const auto& b : c.bundles) {
        names->insert(b.FileName());
        for (const auto& p : b.patches) names->insert(p.FileName());
    }
}

}  // namespace

PublishReport PublishContent(const std::string& outDir, const std::string& destDir, std::size_t keepVersions) {
    const fs::path out(outDir), dest(destDir);
    const auto info = nlohmann::json::parse(ReadWholeFile((out / "VersionInfo.json").string()));
    const std::string folderName = info.at("downLoadAndroid").get<std::string>();
    const std::string version = info.at("version").get<std::string>();
    // The name is joined to both the source and the served path, so these forms are refused before
    // anything is copied.
    if (folderName.empty() || folderName.find('/') != std::string::npos || folderName == "..")
        throw std::runtime_error(outDir + "/VersionInfo.json names no usable content folder");
    const fs::path from = out / folderName, to = dest / folderName;
    const std::string signedName = SignedCatalogName(version);
    const Catalog catalog = Catalog::Parse(ReadWholeFile((from / "catalog.json").string()));
    // Tested before the first copy, so an unsigned build leaves the served folder as it was.
    if (!fs::exists(from / signedName)) throw std::runtime_error(outDir + " holds no signed catalog of version " + version);

    PublishReport report;
    std::set<std::string> needed;
    AddNeeded(catalog, &needed);
    for (const auto& name : needed) {
        // The size comes from the build's own file; if that is missing, file_size throws while the
        // served catalogs are still the old ones.
        if (HoldsItsName(to / "bundles" / name, fs::file_size(from / "bundles" / name))) continue;
        CopyAtomically(from / "bundles" / name, to / "bundles" / name);
        ++report.filesCopied;
    }
    for (const char* name : {signedName.c_str(), "keys.txt", "catalog.json.sig", "catalog.json"})
        if (fs::exists(from / name)) CopyAtomically(from / name, to / name);
    CopyAtomically(out / "VersionInfo.json", dest / "VersionInfo.json");

    // The kept versions: the newest signed catalogs in the served folder.
    std::vector<std::pair<std::string, fs::path>> versions;
    for (const auto& e : fs::directory_iterator(to)) {
        const std::string name = e.path().filename().string();
        // The prefix has 8 characters and the ending 7: "catalog-1.2.10.signed" has 21, which
        // leaves 6, "1.2.10".
        if (name.starts_with("catalog-") && name.ends_with(".signed"))
            versions.emplace_back(name.substr(8, name.size() - 8 - 7), e.path());
    }
    std::sort(versions.begin(), versions.end(),
              [](const auto& a, const auto& b) { return CompareContentVersions(a.first, b.first).value_or(0) < 0; });
    // Starts with the files of the version just published, so they stay whatever the catalogs
    // below say.
    std::set<std::string> keep = needed;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // Oldest first: of 5 versions with keepVersions 3, i = 0 and i = 1 go. The version just
        // published is spared even when it is one of the oldest, as after going back to an earlier
        // build.
        if (i + keepVersions < versions.size() && versions[i].first != version) {
            fs::remove(versions[i].second);
            ++report.filesRemoved;
            continue;
        }
        std::string json, sig;
        if (SplitSignedCatalog(ReadWholeFile(versions[i].second.string()), &json, &sig)) AddNeeded(Catalog::Parse(json), &keep);
    }
    for (const auto& e : fs::directory_iterator(to / "bundles")) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || keep.count(name)) continue;
        // Files with other endings are left alone, even though no catalog lists them.
        if (name.ends_with(".bundle") || name.ends_with(".patch")) {
            fs::remove(e.path());
            ++report.filesRemoved;
        }
    }
    return report;
}

}  // namespace tomeva::content
