#include "engine/content/Catalog.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace engine::content {

namespace {

constexpr const char* kTypeNames[] = {"bytes", "text", "audio", "texture", "scene"};

[[noreturn]] void Bad(const std::string& what) { throw std::runtime_error("content catalog: " + what); }

bool ValidKey(std::string_view key) {
    if (key.empty()) return false;
    for (unsigned char c : key)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::size_t ReadIndex(const nlohmann::json& j, std::size_t count, const std::string& where) {
    if (!j.is_number_unsigned()) Bad(where + " is not a bundle index");
    auto i = j.get<std::uint64_t>();
    if (i >= count) Bad(where + " names bundle " + std::to_string(i) + " of " + std::to_string(count));
    return static_cast<std::size_t>(i);
}

// An item's place in a packed bundle: "offset", "length" and "rawSize" together, or none of them.
std::optional<PackedRange> ReadPackedRange(const nlohmann::json& it, const BundleInfo& bundle, const std::string& key) {
    const bool any = it.contains("offset") || it.contains("length") || it.contains("rawSize");
    if (!any) return std::nullopt;
    auto count = [&](const char* name) {
        const auto& v = it.at(name);
        if (!v.is_number_unsigned()) Bad("the \"" + std::string(name) + "\" of key \"" + key + "\" is not a byte count");
        return v.get<std::uint64_t>();
    };
    PackedRange r;
    r.offset = count("offset");
    r.length = count("length");
    r.rawSize = count("rawSize");
    if (r.length > bundle.size || r.offset > bundle.size - r.length)
        Bad("key \"" + key + "\" lies outside its bundle " + bundle.hash);
    if (r.rawSize > bundle.rawSize) Bad("key \"" + key + "\" unpacks to more than its whole bundle");
    if (bundle.compression == Compression::None && r.length != r.rawSize)
        Bad("key \"" + key + "\" is stored uncompressed but its sizes differ");
    return r;
}

}  // namespace

const char* ItemTypeName(ItemType type) { return kTypeNames[static_cast<int>(type)]; }

std::optional<ItemType> ParseItemType(std::string_view name) {
    for (int i = 0; i < 5; ++i)
        if (name == kTypeNames[i]) return static_cast<ItemType>(i);
    return std::nullopt;
}

bool IsBundleHash(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Catalog Catalog::Parse(std::string_view json) {
    Catalog c;
    if (json.find_first_not_of(" \t\r\n") == std::string_view::npos) return c;
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        Bad(std::string("not JSON: ") + e.what());
    }
    if (!j.is_object()) Bad("not a JSON object");
    try {
        c.version = j.value("version", std::string());
        const auto& bundles = j.at("bundles");
        if (!bundles.is_array()) Bad("\"bundles\" is not an array");
        c.bundles.reserve(bundles.size());
        for (const auto& b : bundles) {
            BundleInfo info;
            info.hash = b.at("hash").get<std::string>();
            if (!IsBundleHash(info.hash)) Bad("bundle hash \"" + info.hash + "\" is not 64 lower-case hex digits");
            info.size = b.at("size").get<std::uint64_t>();
            info.rawSize = b.at("rawSize").get<std::uint64_t>();
            const std::string comp = b.value("compression", std::string("none"));
            if (comp == "zstd") info.compression = Compression::Zstd;
            else if (comp != "none") Bad("bundle " + info.hash + " has unknown compression \"" + comp + "\"");
            if (info.compression == Compression::None && info.size != info.rawSize)
                Bad("bundle " + info.hash + " is stored uncompressed but its sizes differ");
            c.bundles.push_back(std::move(info));
        }
        const auto& items = j.at("items");
        if (!items.is_array()) Bad("\"items\" is not an array");
        c.items.reserve(items.size());
        for (const auto& it : items) {
            ItemInfo item;
            item.key = it.at("key").get<std::string>();
            if (!ValidKey(item.key)) Bad("a key is empty or holds control characters");
            auto type = ParseItemType(it.at("type").get<std::string>());
            if (!type) Bad("key \"" + item.key + "\" has an unknown type");
            item.type = *type;
            item.labels = it.at("labels").get<std::vector<std::string>>();
            if (std::find(item.labels.begin(), item.labels.end(), "all") == item.labels.end())
                Bad("key \"" + item.key + "\" lacks the label \"all\"");
            item.bundle = ReadIndex(it.at("bundle"), c.bundles.size(), "key \"" + item.key + "\"");
            item.packed = ReadPackedRange(it, c.bundles[item.bundle], item.key);
            item.abi = it.value("abi", std::string());
            if (it.contains("abi") && !ValidKey(item.abi)) Bad("key \"" + item.key + "\" names an empty machine");
            item.fingerprint = it.value("fingerprint", std::string());
            if (auto d = it.find("dependencies"); d != it.end()) {
                if (!d->is_array()) Bad("dependencies of \"" + item.key + "\" are not an array");
                for (const auto& dep : *d) item.dependencies.push_back(ReadIndex(dep, c.bundles.size(), "a dependency of \"" + item.key + "\""));
            }
            c.items.push_back(std::move(item));
        }
    } catch (const nlohmann::json::exception& e) {
        Bad(std::string("malformed: ") + e.what());
    }
    // One entry per key, or one per machine of a key published per machine.
    std::map<std::string_view, std::set<std::string_view>> machines;
    for (const ItemInfo& item : c.items) {
        auto& of = machines[item.key];
        if (!of.insert(item.abi).second || (of.size() > 1 && of.count("")))
            Bad("key \"" + item.key + "\" is listed twice" + (item.abi.empty() ? "" : " (for " + item.abi + ")"));
    }
    c.Reindex();
    return c;
}

std::string Catalog::ToJson() const {
    nlohmann::json j;
    j["version"] = version;
    auto& bs = j["bundles"] = nlohmann::json::array();
    for (const auto& b : bundles)
        bs.push_back({{"hash", b.hash},
                      {"size", b.size},
                      {"rawSize", b.rawSize},
                      {"compression", b.compression == Compression::Zstd ? "zstd" : "none"}});
    auto& is = j["items"] = nlohmann::json::array();
    for (const auto& i : items) {
        is.push_back({{"key", i.key},
                      {"type", ItemTypeName(i.type)},
                      {"labels", i.labels},
                      {"bundle", i.bundle},
                      {"dependencies", i.dependencies}});
        if (!i.abi.empty()) is.back()["abi"] = i.abi;
        if (!i.fingerprint.empty()) is.back()["fingerprint"] = i.fingerprint;
        if (i.packed) {
            auto& entry = is.back();
            entry["offset"] = i.packed->offset;
            entry["length"] = i.packed->length;
            entry["rawSize"] = i.packed->rawSize;
        }
    }
    return j.dump(1);
}

void Catalog::Reindex() {
    index_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) index_.emplace(items[i].key, i);
}

std::string Catalog::SelectMachine(std::string_view abi) {
    std::map<std::string, std::vector<std::string>> elsewhere;  // key -> the machines it is for
    std::set<std::string_view> served;
    for (const ItemInfo& item : items) {
        if (item.abi.empty() || item.abi == abi) served.insert(item.key);
        else elsewhere[item.key].push_back(item.abi);
    }
    std::string missing;
    for (const auto& [key, abis] : elsewhere) {
        if (served.count(key)) continue;
        std::string list;
        for (const auto& a : abis) list += (list.empty() ? "" : ", ") + a;
        missing += (missing.empty() ? "" : "; ") + ("\"" + key + "\" is published for " + list + " only");
    }
    if (!missing.empty())
        return "it holds nothing of this device's machine " + std::string(abi) + ": " + missing +
               " (publish the game module built for " + std::string(abi) + " beside the others)";
    std::erase_if(items, [&](const ItemInfo& item) { return !item.abi.empty() && item.abi != abi; });
    Reindex();
    return {};
}

const ItemInfo* Catalog::Find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items[it->second];
}

std::vector<std::size_t> Catalog::BundlesFor(std::string_view keyOrLabel) const {
    std::vector<char> seen(bundles.size(), 0);
    std::vector<std::size_t> out;
    auto add = [&](const ItemInfo& item) {
        for (std::size_t b : {item.bundle})
            if (!seen[b]) seen[b] = 1, out.push_back(b);
        for (std::size_t b : item.dependencies)
            if (!seen[b]) seen[b] = 1, out.push_back(b);
    };
    if (const ItemInfo* item = Find(keyOrLabel)) {
        add(*item);
    } else {
        for (const auto& item : items)
            if (std::find(item.labels.begin(), item.labels.end(), keyOrLabel) != item.labels.end()) add(item);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace engine::content
