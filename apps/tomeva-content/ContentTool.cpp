/*
 * Builds a content folder from a tree of source files, checks a published one against a trusted
 * key, and writes signing key pairs. A build runs in one direction: Collect turns files into
 * sorted Source records, PlanBundles groups their indexes into bundles, and BuildContent packs,
 * hashes and writes each bundle before it writes the catalog that names them. Those indexes tie
 * sources, plan and placed together, so the source list must not be reordered after planning.
 * VerifyContent walks the result from VersionInfo.json through the signature and catalog down to
 * the bundles, and gathers problems instead of throwing at the first.
 */
#include "apps/tomeva-content/ContentTool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <span>
#include <sys/stat.h>
#include <tuple>

#include <nlohmann/json.hpp>

#include "apps/tomeva-content/BuildCache.h"
#include "apps/tomeva-content/FrameCompressor.h"
#include "engine/content/Bundle.h"
#include "engine/content/Catalog.h"
#include "engine/content/Signing.h"
#include "engine/core/AtomicFile.h"
#include "engine/loader/Machine.h"

namespace fs = std::filesystem;
using namespace engine::content;

namespace tomeva::content {

namespace {

std::string Lower(std::string s) {
    // The parameter is an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold in a non-ASCII name.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Case is ignored, so ".PNG" gives Texture as ".png" does. An unlisted or empty extension gives
// Bytes, and a "type" in the file's .meta can still override the result.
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
    std::uint64_t size = 0;
    std::string group;  // items of one group share bundles; empty: a bundle of its own
    std::string abi;    // the machine it is for (a file below "abi/<name>/"); empty: every machine
};

// Files below "abi/<name>/" are for the machine of that Android ABI name only: a game module
// built per architecture. Their keys leave the two folders out; sets `rel` to the rest.
std::string MachineFolder(fs::path& rel, const fs::path& file) {
    // At least three parts are needed: "abi/X/mod.so" belongs to machine X, while "abi/readme.txt"
    // has two and stays an ordinary file with its folder in the key.
    if (std::distance(rel.begin(), rel.end()) < 3 || *rel.begin() != "abi") return {};
    auto part = std::next(rel.begin());
    const std::string abi = part->string();
    if (!engine::MachineForAbi(abi)) {
        std::string known;
        for (const auto& m : engine::KnownMachines()) known += (known.empty() ? "" : ", ") + std::string(m.abi);
        throw std::runtime_error(file.string() + " lies below abi/" + abi + ", which is no ABI name (" + known + ")");
    }
    fs::path rest;
    // Joins what follows the ABI name, so "abi/X/mods/game.so" leaves "mods/game.so" and its key
    // becomes "mods/game". The builds for several machines thus share one key.
    for (++part; part != rel.end(); ++part) rest /= *part;
    rel = rest;
    return abi;
}

nlohmann::json ReadMeta(const fs::path& meta) {
    nlohmann::json m;
    try {
        m = nlohmann::json::parse(ReadWholeFile(meta.string()));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(meta.string() + " is not JSON: " + e.what());
    }
    if (!m.is_object()) throw std::runtime_error(meta.string() + " is not a JSON object");
    return m;
}

// The "pack" a file's folders ask for: the one of the nearest "<folder>.meta" that has one.
class FolderPacks {
public:
    explicit FolderPacks(fs::path root) : root_(std::move(root)) {}
    // Climbs from the folder towards the root and stores the answer for each folder on the way,
    // including "nothing found", so a .meta is read once however many files lie below it. The
    // source root itself has no .meta, as the empty path ends the climb.
    std::optional<nlohmann::json> For(const fs::path& relativeFolder) {
        if (relativeFolder.empty()) return std::nullopt;
        auto it = known_.find(relativeFolder);
        if (it != known_.end()) return it->second;
        std::optional<nlohmann::json> pack;
        fs::path meta = root_ / relativeFolder;
        // Appends to the last name without a separator: the folder "a/b" is described by
        // "a/b.meta" beside it, not by a file inside it.
        meta += ".meta";
        if (fs::is_regular_file(meta)) {
            auto m = ReadMeta(meta);
            if (m.contains("pack")) pack = m["pack"];
        }
        // Only a missing "pack" goes on upwards. A nearer false is a value like any other and
        // stops the climb, which lets a subfolder opt out of its parent's pack.
        if (!pack) pack = For(relativeFolder.parent_path());
        return known_[relativeFolder] = pack;
    }

private:
    fs::path root_;
    std::map<fs::path, std::optional<nlohmann::json>> known_;
};

// The group a "pack" value puts a file in: false or "none" alone, "folder" with its folder,
// "label" with the files of the same labels, any other name with the files of that name.
std::string GroupFor(const nlohmann::json& pack, const Source& s, const fs::path& relativeFolder, const std::string& where) {
    if (pack.is_boolean() && !pack.get<bool>()) return {};
    if (!pack.is_string() || pack.get<std::string>().empty())
        throw std::runtime_error(where + ": \"pack\" must be false, \"none\", \"folder\", \"label\" or a pack name");
    const std::string name = pack.get<std::string>();
    if (name == "none") return {};
    // This is the file's own folder, not the one whose .meta asked for it: with "folder" set on a,
    // files in a/b form the group "folder:a/b", apart from those directly in a.
    if (name == "folder") return "folder:" + relativeFolder.generic_string();
    if (name == "label") {
        // Sorted in a copy so that the order in the .meta does not matter while the item keeps its
        // own order. Labels all, b, a give "label:a\nall\nb\n"; the line break keeps the single
        // label "ab" distinct from "a" and "b".
        std::vector<std::string> labels = s.labels;
        std::sort(labels.begin(), labels.end());
        std::string g = "label:";
        for (const auto& l : labels) g += l + '\n';
        return g;
    }
    return "name:" + name;
}

// ParsePackMode compares against these names and Collect feeds them to GroupFor as if a .meta had
// said them, so each must remain a word that GroupFor understands.
const char* PackModeName(PackMode mode) {
    return mode == PackMode::None ? "none" : mode == PackMode::Folder ? "folder" : "label";
}

// One source file becomes one item. Its key is its path below the source folder without the
// last extension; a "<file>.meta" JSON object beside it may set "key", "type", "labels" and
// "pack" (a "<folder>.meta" beside a folder may set "pack" for everything below it).
std::vector<Source> Collect(const fs::path& root, const BuildOptions& o) {
    if (!fs::is_directory(root)) throw std::runtime_error("source folder " + root.string() + " does not exist");
    std::vector<Source> out;
    FolderPacks folderPacks(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (!name.empty() && name[0] == '.') {
            // Skipping the entry alone would still descend into it; this keeps the files below a
            // hidden folder out as well.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || p.extension() == ".meta") continue;
        Source s;
        fs::path rel = p.lexically_relative(root);  // fs::relative would resolve a link to its target
        // Taken before MachineFolder shortens rel, so the lookup of folder .meta files and the
        // "folder" groups still see the real path, with "abi/<name>" in it.
        const fs::path folder = rel.parent_path();
        s.abi = MachineFolder(rel, p);
        // stem drops the last extension only: "a/b.tar.gz" becomes the key "a/b.tar". It also
        // means "a/b.png" and "a/b.txt" collide, which the check after the sort reports.
        s.key = (rel.parent_path() / rel.stem()).generic_string();
        s.type = TypeForExtension(p.extension().string());
        s.path = p;
        s.size = it->file_size();
        fs::path meta = p;
        meta += ".meta";
        std::optional<nlohmann::json> pack;
        std::string packWhere = meta.string();
        if (fs::exists(meta)) {
            auto m = ReadMeta(meta);
            if (m.contains("key")) s.key = m["key"].get<std::string>();
            if (m.contains("type")) {
                auto t = ParseItemType(m["type"].get<std::string>());
                if (!t) throw std::runtime_error(meta.string() + " names an unknown type");
                s.type = *t;
            }
            if (m.contains("labels")) s.labels = m["labels"].get<std::vector<std::string>>();
            if (m.contains("pack")) pack = m["pack"];
        }
        // Every item carries the label "all", put first unless the .meta already lists it. This
        // comes before GroupFor, so it is part of each "label" group name.
        if (std::find(s.labels.begin(), s.labels.end(), "all") == s.labels.end()) s.labels.insert(s.labels.begin(), "all");
        // The file's own .meta wins, then the nearest folder that has a "pack", then the command
        // line. packWhere follows the choice so that a bad value is reported where it was set.
        if (!pack) pack = folderPacks.For(folder), packWhere = "the .meta of a folder above " + p.string();
        if (!pack) pack = PackModeName(o.pack), packWhere = "--pack";
        s.group = GroupFor(*pack, s, folder, packWhere);
        // A device fetches only its own machine's bytes: nothing of two machines shares a bundle.
        if (!s.group.empty() && !s.abi.empty()) s.group = "abi:" + s.abi + '\n' + s.group;
        // Done after GroupFor, so an invalid "pack" is reported for large files too. An item of
        // exactly packItemMaxBytes may still be packed.
        if (s.size > o.packItemMaxBytes) s.group.clear();
        out.push_back(std::move(s));
    }
    // Directory order is unspecified, so this is what makes the plan repeatable. An empty abi
    // sorts first, which puts a file for every machine ahead of the machine-specific ones with its
    // key; the checks below can then compare neighbours only.
    std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return std::tie(a.key, a.abi) < std::tie(b.key, b.abi); });
    for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[i].key != out[i - 1].key) continue;
        if (out[i].abi == out[i - 1].abi)
            throw std::runtime_error("two source files have the key \"" + out[i].key + "\": " + out[i - 1].path.string() +
                                     " and " + out[i].path.string() + " (rename one or give it a key in a .meta file)");
        if (out[i - 1].abi.empty())
            throw std::runtime_error("the key \"" + out[i].key + "\" is both for every machine (" + out[i - 1].path.string() +
                                     ") and for " + out[i].abi + " (" + out[i].path.string() + "): keep it in one place");
    }
    return out;
}

// The bundles to make: indexes into the sources, in key order. A group's items fill packs in
// key order up to the pack size; a pack of one is a plain bundle.
std::vector<std::vector<std::size_t>> PlanBundles(const std::vector<Source>& sources, std::uint64_t packMax) {
    std::map<std::string, std::vector<std::size_t>> groups;
    std::vector<std::vector<std::size_t>> plan;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].group.empty()) plan.push_back({i});
        else groups[sources[i].group].push_back(i);
    }
    for (const auto& [name, members] : groups) {
        std::vector<std::size_t> pack;
        std::uint64_t bytes = 0;
        for (std::size_t i : members) {
            // Tests that the pack is not empty, so an item larger than packMax gets a pack to
            // itself and no empty pack is planned. With packMax 100 and sizes 60, 30 and 20, the
            // first two make 90 and the third would make 110, so it starts the next pack. Sizes
            // are those of the source files, before compression.
            if (!pack.empty() && bytes + sources[i].size > packMax) plan.push_back(std::move(pack)), pack.clear(), bytes = 0;
            pack.push_back(i);
            bytes += sources[i].size;
        }
        // A group exists only once it has a member, so this last pack holds at least one index and
        // front() below is valid.
        plan.push_back(std::move(pack));
    }
    // Each index is in exactly one bundle, so the first indexes differ and the order is fully
    // determined.
    std::sort(plan.begin(), plan.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return plan;
}

// True when `path` is a regular file holding exactly `bytes`.
bool FileHolds(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    // The size is compared first, which spares reading a file that cannot match. An error from
    // either call counts as "does not hold", and the caller then writes the file.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != bytes.size() || ec) return false;
    std::ifstream in(path, std::ios::binary);
    std::string have(bytes.size(), '\0');
    return in.read(have.data(), static_cast<std::streamsize>(have.size())) && have == bytes;
}

struct PlacedItem {
    std::string bundleHash;
    std::optional<PackedRange> packed;
    std::string fingerprint;  // of a game module
};

// A library published for one machine must be built for it.
void CheckMachine(const Source& s, std::string_view raw) {
    if (s.abi.empty()) return;
    // Dereferenced without a test because abi comes only from MachineFolder, which throws for
    // names that MachineForAbi does not know.
    const engine::MachineKind& want = *engine::MachineForAbi(s.abi);
    const std::optional<engine::ElfMachine> found = engine::ReadElfMachine(raw);
    // Both the machine number and the 32 or 64 bit class must match. A file for which
    // ReadElfMachine finds nothing passes, so data files may lie below abi/ too.
    if (found && (found->machine != want.elfMachine || found->elf64 != want.elf64))
        throw std::runtime_error(s.path.string() + " is a library for " + engine::DescribeElfMachine(*found) + ", not for " + s.abi +
                                 " (" + engine::DescribeElfMachine({want.elfMachine, want.elf64}) + ")");
}

}  // namespace

std::optional<PackMode> ParsePackMode(std::string_view name) {
    for (PackMode m : {PackMode::None, PackMode::Folder, PackMode::Label})
        if (name == PackModeName(m)) return m;
    return std::nullopt;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // An empty file inserts nothing, which sets the fail bit of s, but str() still gives the empty
    // string; only a file that cannot be opened throws.
    s << in.rdbuf();
    return s.str();
}

// Throws on the first problem. Bundles are written as they are made and the catalog only after all
// of them, so a build that stops halfway leaves the earlier catalog in place.
BuildReport BuildContent(const BuildOptions& o) {
    if (!IsContentVersion(o.version))
        throw std::runtime_error("--version must be X.Y.Z, three decimal numbers (players refuse \"" + o.version + "\")");
    // The name is joined to the output path and also published in VersionInfo.json, so it must
    // stay one level below the output folder.
    if (o.folder.empty() || o.folder.find('/') != std::string::npos || o.folder == "." || o.folder == "..")
        throw std::runtime_error("--folder must be a single folder name");
    std::string privatePem;
    if (!o.signKeyFile.empty()) {
        privatePem = ReadWholeFile(o.signKeyFile);
        // An empty key must not read as "no key", which would publish the catalog unsigned.
        if (privatePem.empty()) throw std::runtime_error("the signing key " + o.signKeyFile + " is empty");
    }

    // Both steps run before any folder is created, so a bad source tree leaves the output
    // untouched.
    const auto sources = Collect(o.source, o);
    const auto plan = PlanBundles(sources, o.packMaxBytes);
    const fs::path out(o.out), folder = out / o.folder, bundleDir = folder / "bundles";
    fs::create_directories(bundleDir);
    // Lies beside the content folder, not in it, with one index for each folder name.
    BuildCache cache((out / ".tomeva-build-cache" / (o.folder + ".json")).string());

    BuildReport report;
    std::vector<PlacedItem> placed(sources.size());
    std::vector<BundleInfo> made;
    std::size_t done = 0;
    for (const auto& members : plan) {
        const bool packed = members.size() > 1;
        // Names the options that shape the stored bytes, as part of the cache key. At level 19 a
        // lone item has "zstd-19" and a packed one "zstd-19-framed", so a new level, or a move
        // into or out of a pack, misses the cache.
        const std::string form = o.compress ? "zstd-" + std::to_string(o.zstdLevel) + (packed ? "-framed" : "") : "stored";
        std::string bytes;
        BundleInfo b;
        // Settled here for a pack, whose items all share it. A bundle of one starts at None and
        // takes the compression of its single frame below.
        b.compression = o.compress && packed ? Compression::Zstd : Compression::None;
        std::vector<std::pair<std::string, BuildCache::Entry>> entries;
        for (std::size_t i : members) {
            const Source& s = sources[i];
            const std::string raw = ReadWholeFile(s.path.string());
            CheckMachine(s, raw);
            placed[i].fingerprint = engine::ReadModuleAbiNote(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
            if (s.type == ItemType::Scene) {
                auto j = nlohmann::json::parse(raw, nullptr, false);
                if (j.is_discarded() || !j.is_object()) throw std::runtime_error(s.path.string() + " is not a scene (a JSON object)");
            }
            const std::string sourceHash = Sha256Hex(raw);
            std::optional<Frame> frame;
            if (o.useCache) frame = cache.Reuse(sourceHash, form, raw, bundleDir.string());
            // Every item of a compressed pack is one zstd frame, whatever a cache says.
            if (frame && packed && o.compress && frame->compression != Compression::Zstd) frame.reset();
            if (frame) ++report.itemsReused;
            else frame = o.compress ? CompressFrame(raw, o.zstdLevel, packed) : Frame{raw, Compression::None};
            if (!packed) b.compression = frame->compression;
            // Must be computed before the frame is appended, as the offset is the size of the
            // bundle so far. If the first item stores 1000 bytes as 300, its range is 0, 300, 1000
            // and the second starts at 300.
            PackedRange range{bytes.size(), frame->bytes.size(), raw.size()};
            if (packed) placed[i].packed = range, ++report.packedItems;
            // The bundle hash is left blank because it is known only once the last item is in; the
            // loop after this one fills it before recording.
            entries.emplace_back(sourceHash, BuildCache::Entry{{}, range.offset, range.length, frame->compression});
            // A lone item's bytes are moved instead of copied. The entry above has already taken
            // what it needs from the frame.
            if (bytes.empty() && !packed) bytes = std::move(frame->bytes);
            else bytes += frame->bytes;
            b.rawSize += raw.size();
            if (o.progress) o.progress(++done, sources.size());
        }
        // The hash covers the stored bytes, so it can be taken only now, and other compression
        // options can give the same sources another hash.
        b.hash = Sha256Hex(bytes);
        b.size = bytes.size();
        for (std::size_t i : members) placed[i].bundleHash = b.hash;
        for (auto& [sourceHash, entry] : entries) entry.bundle = b.hash, cache.Record(sourceHash, form, entry);
        // An existing file is trusted only when it holds these very bytes; one of the right size
        // with other bytes (a damaged upload, a disk fault) is replaced.
        const fs::path target = bundleDir / b.FileName();
        if (!FileHolds(target, bytes)) {
            if (fs::exists(target)) ++report.bundlesReplaced;
            WriteOrThrow(target, bytes);
            ++report.bundlesWritten;
        }
        made.push_back(std::move(b));
    }

    Catalog catalog;
    catalog.version = o.version;
    std::map<std::string, std::size_t> bundleByHash;
    for (auto& b : made) {
        // Two lone files with equal contents give one hash. The first keeps its index, the second
        // is skipped and not counted in the totals, and the items of both find that index through
        // their bundleHash.
        if (!bundleByHash.emplace(b.hash, catalog.bundles.size()).second) continue;  // the same bytes twice
        report.storedBytes += b.size;
        report.rawBytes += b.rawSize;
        catalog.bundles.push_back(std::move(b));
    }
    nlohmann::json keys = nlohmann::json::array();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ItemInfo item;
        item.key = sources[i].key;
        item.type = sources[i].type;
        item.labels = sources[i].labels;
        item.bundle = bundleByHash.at(placed[i].bundleHash);
        item.packed = placed[i].packed;
        item.abi = sources[i].abi;
        item.fingerprint = placed[i].fingerprint;
        catalog.items.push_back(std::move(item));
        // Equal keys are neighbours after the sort, so a key built for several machines is listed
        // once.
        if (i == 0 || sources[i - 1].key != sources[i].key) keys.push_back(sources[i].key);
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
    // Written after the catalog, signature and key list, so what it points to is already in place.
    WriteOrThrow(out / "VersionInfo.json", version.dump(2));
    // Reached only when everything above succeeded; a failed build keeps the earlier index.
    if (o.useCache) cache.Save();
    report.items = catalog.items.size();
    report.bundles = catalog.bundles.size();
    return report;
}

// Steps that later ones depend on return early with what has been found so far, while independent
// findings add up. An empty result means that no check failed.
std::vector<std::string> VerifyContent(const std::string& outDir, const std::string& trustedKeyFile) {
    std::vector<std::string> problems;
    const fs::path out(outDir);
    std::string folderName, version;
    try {
        auto v = nlohmann::json::parse(ReadWholeFile((out / "VersionInfo.json").string()));
        // BuildContent writes the same folder name for all three platforms; this one is taken to
        // find the content.
        folderName = v.at("downLoadAndroid").get<std::string>();
        version = v.value("version", std::string());
        if (version.empty()) problems.push_back("VersionInfo.json has no version");
        else if (!IsContentVersion(version))
            problems.push_back("VersionInfo.json's version \"" + version + "\" is not X.Y.Z (players refuse it)");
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
    // Checked before the catalog is parsed, so the paths, sizes and ranges used below come from
    // signed bytes.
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
    // An empty version was reported above and would only be reported a second time here.
    if (!version.empty() && catalog.version != version)
        problems.push_back("the catalog's version \"" + catalog.version + "\" is not VersionInfo.json's \"" + version + "\"");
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
    // Packed items are also read one by one, because a bundle can be intact as a whole while the
    // catalog gives a wrong range for an item inside it.
    for (const auto& item : catalog.items) {
        if (!item.packed) continue;
        std::string raw, error;
        const auto& b = catalog.bundles[item.bundle];
        if (!ReadBundleItem((folder / "bundles" / b.FileName()).string(), b, *item.packed, false, &raw, &error))
            problems.push_back("\"" + item.key + "\" in bundle " + b.FileName() + ": " + error);
    }
    return problems;
}

void WriteKeyPair(const std::string& prefix) {
    KeyPair keys = GenerateSigningKey();
    const std::string keyPath = prefix + ".key";
    // The mask belongs to the whole process, so the old one is put back on both the normal and the
    // throwing path.
    const mode_t old = ::umask(077);  // the private key is never readable by others, not even briefly
    try {
        WriteOrThrow(keyPath, keys.privatePem);
    } catch (...) {
        ::umask(old);
        throw;
    }
    ::umask(old);
    // The mask can only take permissions away from what the writer asks for; this sets the mode
    // exactly. The public key follows last, so a failure here leaves no new .pub file.
    if (::chmod(keyPath.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + keyPath + " private");
    WriteOrThrow(prefix + ".pub", keys.publicPem);
}

}  // namespace tomeva::content
