#include "apps/tomeva-content/ContentTool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "engine/content/Bundle.h"
#include "engine/content/Catalog.h"
#include "engine/content/Signing.h"
#include "engine/core/AtomicFile.h"

namespace fs = std::filesystem;
using namespace engine::content;

namespace tomeva::content {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

ItemType TypeForExtension(const std::string& ext) {
    static const std::map<std::string, ItemType> table = {
        {".txt", ItemType::Text},     {".json", ItemType::Text},    {".csv", ItemType::Text},
        {".xml", ItemType::Text},     {".md", ItemType::Text},      {".lua", ItemType::Text},
        {".wav", ItemType::Audio},    {".ogg", ItemType::Audio},    {".png", ItemType::Texture},
        {".jpg", ItemType::Texture},  {".jpeg", ItemType::Texture}, {".scene", ItemType::Scene},
    };
    auto it = table.find(Lower(ext));
    return it == table.end() ? ItemType::Bytes : it->second;
}

void WriteOrThrow(const fs::path& path, std::string_view data) {
    std::string error;
    if (!engine::WriteFileAtomically(path.string(), data, &error))
        throw std::runtime_error("cannot write " + path.string() + ": " + error);
}

struct Source {
    std::string key;
    ItemType type;
    std::vector<std::string> labels;
    fs::path path;
};

// One source file becomes one item. Its key is its path below the source folder without the
// last extension; a "<file>.meta" JSON object beside it may set "key", "type" and "labels".
std::vector<Source> Collect(const fs::path& root) {
    if (!fs::is_directory(root)) throw std::runtime_error("source folder " + root.string() + " does not exist");
    std::vector<Source> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || p.extension() == ".meta") continue;
        Source s;
        fs::path rel = p.lexically_relative(root);  // fs::relative would resolve a link to its target
        s.key = (rel.parent_path() / rel.stem()).generic_string();
        s.type = TypeForExtension(p.extension().string());
        s.path = p;
        fs::path meta = p;
        meta += ".meta";
        if (fs::exists(meta)) {
            nlohmann::json m;
            try {
                m = nlohmann::json::parse(ReadWholeFile(meta.string()));
            } catch (const nlohmann::json::exception& e) {
                throw std::runtime_error(meta.string() + " is not JSON: " + e.what());
            }
            if (!m.is_object()) throw std::runtime_error(meta.string() + " is not a JSON object");
            if (m.contains("key")) s.key = m["key"].get<std::string>();
            if (m.contains("type")) {
                auto t = ParseItemType(m["type"].get<std::string>());
                if (!t) throw std::runtime_error(meta.string() + " names an unknown type");
                s.type = *t;
            }
            if (m.contains("labels")) s.labels = m["labels"].get<std::vector<std::string>>();
        }
        if (std::find(s.labels.begin(), s.labels.end(), "all") == s.labels.end()) s.labels.insert(s.labels.begin(), "all");
        out.push_back(std::move(s));
    }
    std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i].key == out[i - 1].key)
            throw std::runtime_error("two source files have the key \"" + out[i].key + "\": " + out[i - 1].path.string() +
                                     " and " + out[i].path.string() + " (rename one or give it a key in a .meta file)");
    return out;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

BuildReport BuildContent(const BuildOptions& o) {
    if (o.version.empty()) throw std::runtime_error("--version is required");
    if (o.folder.empty() || o.folder.find('/') != std::string::npos || o.folder == "." || o.folder == "..")
        throw std::runtime_error("--folder must be a single folder name");
    std::string privatePem;
    if (!o.signKeyFile.empty()) {
        privatePem = ReadWholeFile(o.signKeyFile);
        // An empty key must not read as "no key", which would publish the catalog unsigned.
        if (privatePem.empty()) throw std::runtime_error("the signing key " + o.signKeyFile + " is empty");
    }

    const auto sources = Collect(o.source);
    const fs::path out(o.out), folder = out / o.folder, bundleDir = folder / "bundles";
    fs::create_directories(bundleDir);

    BuildReport report;
    Catalog catalog;
    catalog.version = o.version;
    std::map<std::string, std::size_t> bundleByHash;
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& s : sources) {
        const std::string raw = ReadWholeFile(s.path.string());
        if (s.type == ItemType::Scene) {
            auto j = nlohmann::json::parse(raw, nullptr, false);
            if (j.is_discarded() || !j.is_object()) throw std::runtime_error(s.path.string() + " is not a scene (a JSON object)");
        }
        BundleInfo b;
        const std::string stored = o.compress ? PackBundle(raw, &b.compression, o.zstdLevel) : raw;
        b.hash = Sha256Hex(stored);
        b.size = stored.size();
        b.rawSize = raw.size();
        auto [it, added] = bundleByHash.emplace(b.hash, catalog.bundles.size());
        if (added) {
            const fs::path target = bundleDir / b.FileName();
            std::error_code ec;
            if (fs::file_size(target, ec) != stored.size() || ec) {
                WriteOrThrow(target, stored);
                ++report.bundlesWritten;
            }
            report.storedBytes += b.size;
            report.rawBytes += b.rawSize;
            catalog.bundles.push_back(std::move(b));
        }
        ItemInfo item;
        item.key = s.key;
        item.type = s.type;
        item.labels = s.labels;
        item.bundle = it->second;
        catalog.items.push_back(std::move(item));
        keys.push_back(s.key);
    }
    const std::string catalogJson = catalog.ToJson();
    Catalog::Parse(catalogJson);  // the same checks the player makes
    // Signed before anything is replaced: a key that cannot sign leaves the published catalog
    // and its signature as they were.
    const std::string signature = privatePem.empty() ? std::string() : SignDetached(catalogJson, privatePem);
    WriteOrThrow(folder / "catalog.json", catalogJson);
    if (!privatePem.empty()) WriteOrThrow(folder / "catalog.json.sig", signature + "\n");
    else fs::remove(folder / "catalog.json.sig");
    WriteOrThrow(folder / "keys.txt", keys.dump());
    nlohmann::json version = {{"version", o.version},   {"isDebug", false},        {"loginIp", "127.0.0.1"},
                              {"loginPort", 8888},      {"downLoadAndroid", o.folder}, {"downLoadIos", o.folder},
                              {"downLoadWin", o.folder}};
    WriteOrThrow(out / "VersionInfo.json", version.dump(2));
    report.items = catalog.items.size();
    report.bundles = catalog.bundles.size();
    return report;
}

std::vector<std::string> VerifyContent(const std::string& outDir, const std::string& trustedKeyFile) {
    std::vector<std::string> problems;
    const fs::path out(outDir);
    std::string folderName;
    try {
        auto v = nlohmann::json::parse(ReadWholeFile((out / "VersionInfo.json").string()));
        folderName = v.at("downLoadAndroid").get<std::string>();
        if (v.value("version", std::string()).empty()) problems.push_back("VersionInfo.json has no version");
    } catch (const std::exception& e) {
        problems.push_back(std::string("VersionInfo.json: ") + e.what());
        return problems;
    }
    if (folderName.empty() || folderName.find('/') != std::string::npos || folderName == "..") {
        problems.push_back("VersionInfo.json names no usable content folder");
        return problems;
    }
    const fs::path folder = out / folderName;
    std::string catalogJson, sig, pub;
    try {
        catalogJson = ReadWholeFile((folder / "catalog.json").string());
        pub = ReadWholeFile(trustedKeyFile);
    } catch (const std::exception& e) {
        problems.push_back(e.what());
        return problems;
    }
    try {
        sig = ReadWholeFile((folder / "catalog.json.sig").string());
    } catch (const std::exception&) {
        problems.push_back("catalog.json is not signed (no catalog.json.sig)");
        return problems;
    }
    if (!VerifyDetached(catalogJson, sig, pub)) {
        problems.push_back("catalog.json.sig does not verify with the trusted key (wrong key, or the catalog was changed)");
        return problems;
    }
    Catalog catalog;
    try {
        catalog = Catalog::Parse(catalogJson);
    } catch (const std::exception& e) {
        problems.push_back(e.what());
        return problems;
    }
    try {
        auto keys = nlohmann::json::parse(ReadWholeFile((folder / "keys.txt").string())).get<std::vector<std::string>>();
        for (const auto& k : keys)
            if (!catalog.Find(k)) problems.push_back("keys.txt lists \"" + k + "\", which the catalog does not hold");
    } catch (const std::exception& e) {
        problems.push_back(std::string("keys.txt: ") + e.what());
    }
    for (const auto& b : catalog.bundles) {
        std::string raw, error;
        if (!ReadBundle((folder / "bundles" / b.FileName()).string(), b, true, &raw, &error))
            problems.push_back("bundle " + b.FileName() + ": " + error);
    }
    return problems;
}

void WriteKeyPair(const std::string& prefix) {
    KeyPair keys = GenerateSigningKey();
    const std::string keyPath = prefix + ".key";
    const mode_t old = ::umask(077);  // the private key is never readable by others, not even briefly
    try {
        WriteOrThrow(keyPath, keys.privatePem);
    } catch (...) {
        ::umask(old);
        throw;
    }
    ::umask(old);
    if (::chmod(keyPath.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + keyPath + " private");
    WriteOrThrow(prefix + ".pub", keys.publicPem);
}

}  // namespace tomeva::content
