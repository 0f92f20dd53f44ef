/*
 * Turns catalog JSON into a Catalog whose indexes and sizes have been checked, writes one back as
 * JSON, and answers lookups by key or label. Parse feeds the text through CatalogReader, which
 * appends finished entries to the catalog; checks that need both lists, such as index ranges and
 * packed ranges, run after the last event. A hash index over the items then serves Find, and it
 * must be rebuilt with Reindex whenever items are added, removed, reordered or renamed.
 * SelectMachine narrows the items to one device and does that rebuild itself. Refusals inside
 * Parse leave as std::runtime_error, while SelectMachine returns its refusal as text.
 */
#include "engine/content/Catalog.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace engine::content {

namespace {

// The order must match enum ItemType, because the enum value is the position here: Texture is 3
// and gives "texture". A new type needs its name at the same place and a higher loop bound in
// ParseItemType.
constexpr const char* kTypeNames[] = {"bytes", "text", "audio", "texture", "scene"};

// Throws std::runtime_error rather than a JSON library exception, so a message raised inside a
// parser callback passes the catch in Parse unchanged.
[[noreturn]] void Bad(const std::string& what) { throw std::runtime_error("content catalog: " + what); }

bool ValidKey(std::string_view key) {
    if (key.empty()) return false;
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, pass; as signed chars they
    // would be negative and fall below 0x20.
    for (unsigned char c : key)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Counts every open container, the top-level object included: 64 levels pass and the 65th is
// refused, also inside fields that are otherwise passed over.
constexpr int kMaxDepth = 64;

// A byte count within what the device accepts. Negative numbers and numbers beyond 64 bits (read
// as floating point) are no byte counts.
std::uint64_t ReadBytes(const nlohmann::json& j, const CatalogLimits& limits, const std::string& where) {
    if (!j.is_number_unsigned()) Bad(where + " is not a byte count");
    const auto n = j.get<std::uint64_t>();
    if (n > limits.BundleBytes())
        Bad(where + " is " + std::to_string(n) + " bytes, above the " + std::to_string(limits.BundleBytes()) +
            " a bundle may have on this device");
    return n;
}

// The index is checked once every bundle is known (the lists may come in either order).
std::size_t ReadIndex(const nlohmann::json& j, const std::string& where) {
    if (!j.is_number_unsigned()) Bad(where + " is not a bundle index");
    const auto i = j.get<std::uint64_t>();
    // Clamped instead of cast, so a huge number stays out of range. With a 32-bit size_t,
    // 4294967296 would be cut to 0 and pass as the first bundle; here it becomes 2147483647, which
    // the range check in Parse refuses.
    return i > std::numeric_limits<std::size_t>::max() / 2 ? std::numeric_limits<std::size_t>::max() / 2 : static_cast<std::size_t>(i);
}

// Entries() is at most 0xFFFFFFFE, so the positions of parsed items fit the 32-bit index slots and
// cannot equal kEmpty.
void CheckCount(std::uint64_t count, const CatalogLimits& limits, const char* what) {
    if (count > limits.Entries())
        Bad(std::string("more ") + what + " than the " + std::to_string(limits.Entries()) + " a catalog may list on this device");
}

// Takes strings out of `b` by moving them, so the entry is spent afterwards. A missing field or
// one of the wrong type throws a JSON library exception, which Parse reports as "malformed".
BundleInfo ReadBundleEntry(nlohmann::json& b, const CatalogLimits& limits) {
    if (!b.is_object()) Bad("a bundle is not a JSON object");
    BundleInfo info;
    info.hash = std::move(b.at("hash").get_ref<std::string&>());
    if (!IsBundleHash(info.hash)) Bad("bundle hash \"" + info.hash + "\" is not 64 lower-case hex digits");
    info.size = ReadBytes(b.at("size"), limits, "the size of bundle " + info.hash);
    info.rawSize = ReadBytes(b.at("rawSize"), limits, "the rawSize of bundle " + info.hash);
    const auto comp = b.find("compression");
    // The conditional yields a string of its own in both cases, and binding it to the reference
    // keeps it alive to the end of the function. A bundle without the field counts as stored
    // uncompressed.
    const std::string& name = comp == b.end() ? std::string("none") : comp->get_ref<const std::string&>();
    if (name == "zstd") info.compression = Compression::Zstd;
    else if (name != "none") Bad("bundle " + info.hash + " has unknown compression \"" + name + "\"");
    if (info.compression == Compression::None && info.size != info.rawSize)
        Bad("bundle " + info.hash + " is stored uncompressed but its sizes differ");
    return info;
}

// An item's place in a packed bundle: "offset", "length" and "rawSize" together, or none of
// them. Checked against its bundle once the whole catalog is read.
std::optional<PackedRange> ReadPackedFields(const nlohmann::json& it, const std::string& key) {
    // One of the three fields is enough to make the item packed; the reads below then throw for
    // whichever is absent, so half a range is never taken for a whole bundle.
    const bool any = it.contains("offset") || it.contains("length") || it.contains("rawSize");
    if (!any) return std::nullopt;
    // Bounded by the bundle's own sizes, which are bounded by the limits.
    auto count = [&](const char* name) {
        const auto& v = it.at(name);
        if (!v.is_number_unsigned()) Bad("the \"" + std::string(name) + "\" of key \"" + key + "\" is not a byte count");
        return v.get<std::uint64_t>();
    };
    PackedRange r;
    r.offset = count("offset");
    r.length = count("length");
    r.rawSize = count("rawSize");
    return r;
}

void CheckPackedRange(const PackedRange& r, const BundleInfo& bundle, const std::string& key) {
    // Length is compared first so that the subtraction cannot wrap, and offset + length, which
    // could overflow, is never formed. With a bundle of 100 bytes and a length of 30, offset 70 is
    // the last one accepted and 71 is refused.
    if (r.length > bundle.size || r.offset > bundle.size - r.length) Bad("key \"" + key + "\" lies outside its bundle " + bundle.hash);
    if (r.rawSize > bundle.rawSize) Bad("key \"" + key + "\" unpacks to more than its whole bundle");
    if (bundle.compression == Compression::None && r.length != r.rawSize)
        Bad("key \"" + key + "\" is stored uncompressed but its sizes differ");
}

// The key is read first because later refusals name it. Like ReadBundleEntry, this moves strings
// out of the JSON value, which the reader drops right after.
ItemInfo ReadItemEntry(nlohmann::json& it, const CatalogLimits& limits) {
    if (!it.is_object()) Bad("an item is not a JSON object");
    ItemInfo item;
    item.key = std::move(it.at("key").get_ref<std::string&>());
    if (!ValidKey(item.key)) Bad("a key is empty or holds control characters");
    auto type = ParseItemType(it.at("type").get_ref<const std::string&>());
    if (!type) Bad("key \"" + item.key + "\" has an unknown type");
    item.type = *type;
    auto& labels = it.at("labels");
    if (!labels.is_array()) Bad("labels of \"" + item.key + "\" are not an array");
    CheckCount(labels.size(), limits, "labels of an item");
    item.labels.reserve(labels.size());
    for (auto& l : labels) item.labels.push_back(std::move(l.get_ref<std::string&>()));
    // BundlesFor finds labels by plain comparison, so an item without "all" would be silently left
    // out when everything is asked for.
    if (std::find(item.labels.begin(), item.labels.end(), "all") == item.labels.end())
        Bad("key \"" + item.key + "\" lacks the label \"all\"");
    item.bundle = ReadIndex(it.at("bundle"), "key \"" + item.key + "\"");
    item.packed = ReadPackedFields(it, item.key);
    if (auto a = it.find("abi"); a != it.end()) {
        // An empty string is refused rather than read as absent, because an empty `abi` in
        // ItemInfo means the item is for every machine.
        if (!a->is_string() || !ValidKey(a->get_ref<const std::string&>())) Bad("key \"" + item.key + "\" names an empty machine");
        item.abi = a->get<std::string>();
    }
    // Unlike "abi", a fingerprint that is not a string is ignored and leaves the field empty.
    if (auto f = it.find("fingerprint"); f != it.end() && f->is_string()) item.fingerprint = f->get<std::string>();
    if (auto d = it.find("dependencies"); d != it.end()) {
        if (!d->is_array()) Bad("dependencies of \"" + item.key + "\" are not an array");
        CheckCount(d->size(), limits, "dependencies of an item");
        item.dependencies.reserve(d->size());
        for (const auto& dep : *d) item.dependencies.push_back(ReadIndex(dep, "a dependency of \"" + item.key + "\""));
    }
    return item;
}

// Reads a catalog's JSON as a stream of events, never as a document of the whole text: the top
// level and its two lists are followed here, and each bundle or item entry is collected into a
// small JSON value of its own, read into the catalog and dropped. Fields it does not know are
// passed over at every level, so newer tools can add fields that older players ignore.
class CatalogReader {
public:
    using json = nlohmann::json;
    // Both references are kept, so the catalog and the limits must outlive the reader.
    CatalogReader(Catalog& c, const CatalogLimits& limits) : c_(c), limits_(limits) {}

    bool null() { return Value(json(nullptr)); }
    bool boolean(bool v) { return Value(json(v)); }
    bool number_integer(json::number_integer_t v) { return Value(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Value(json(v)); }
    bool number_float(json::number_float_t v, const std::string&) { return Value(json(v)); }
    bool string(std::string& v) { return Value(json(std::move(v))); }
    bool binary(json::binary_t&) { return Value(json(nullptr)); }
    bool start_object(std::size_t) { return Open(json::value_t::object); }
    bool start_array(std::size_t) { return Open(json::value_t::array); }
    // At depth 1 a key chooses the field that the following events belong to. Inside a collected
    // entry it is held until its value arrives; elsewhere it belongs to a skipped field and is
    // dropped.
    bool key(std::string& k) {
        if (depth_ == 1) {
            field_ = k == "version" ? Field::Version : k == "bundles" ? Field::Bundles : k == "items" ? Field::Items : Field::Other;
            if (field_ == Field::Bundles || field_ == Field::Items) {
                bool& seen = field_ == Field::Bundles ? sawBundles_ : sawItems_;
                // Entries are appended as they arrive, so a second list would be joined to the
                // first instead of replacing it. A repeated "version" is allowed, and the last one
                // counts.
                if (seen) Bad("\"" + k + "\" is listed twice");
                seen = true;
            }
        } else if (!open_.empty()) {
            key_ = std::move(k);
        }
        return true;
    }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception& e) { Bad(std::string("not JSON: ") + e.what()); }

    // Tells an absent list from an empty one: "items": [] passes, no "items" at all does not. A
    // missing version is accepted and stays empty.
    void Finish() const {
        if (!sawBundles_) Bad("malformed: no \"bundles\"");
        if (!sawItems_) Bad("malformed: no \"items\"");
    }

private:
    enum class Field { None, Version, Bundles, Items, Other };

    const char* ListName() const { return field_ == Field::Bundles ? "\"bundles\"" : "\"items\""; }
    // Tests the depth as well as the field, because field_ keeps its value after a list has closed
    // and until the next top-level key.
    bool InList() const { return depth_ >= 2 && (field_ == Field::Bundles || field_ == Field::Items); }

    // For {"items": [{"labels": ["all"]}]} the top object is depth 1, the list 2, the entry 3 and
    // its labels 4. Collecting starts at depth 3, and deeper containers are placed inside the
    // entry. In an unknown top-level field open_ stays empty, so only the depth is followed.
    bool Open(json::value_t type) {
        if (++depth_ > kMaxDepth) Bad("not JSON: nested deeper than " + std::to_string(kMaxDepth) + " levels");
        if (depth_ == 1) {
            if (type != json::value_t::object) Bad("not a JSON object");
        } else if (depth_ == 2) {
            if (InList() && type != json::value_t::array) Bad(std::string(ListName()) + " is not an array");
        } else if (depth_ == 3 && InList()) {
            entry_ = json(type);
            open_.push_back(&entry_);
        } else if (!open_.empty()) {
            // The stored pointer stays valid while its container is open: values are added only to
            // the innermost container, so no outer array can grow and move its elements before
            // this one is popped.
            open_.push_back(Place(json(type)));
        }
        return true;
    }
    bool Close() {
        if (!open_.empty()) {
            open_.pop_back();
            // Only the close of the entry itself empties open_; the end of a list or of the top
            // object finds it empty already and reads nothing.
            if (open_.empty()) Entry();
        }
        --depth_;
        return true;
    }
    // The open entry is tested first, since a scalar inside it belongs there whatever the depth. A
    // scalar that matches no case lies in a skipped field and is dropped.
    bool Value(json v) {
        if (!open_.empty()) {
            Place(std::move(v));
        } else if (depth_ == 0) {
            Bad("not a JSON object");
        } else if (depth_ == 1 && field_ == Field::Version) {
            // A version that is not a string becomes empty instead of failing the catalog here.
            c_.version = v.is_string() ? std::move(v.get_ref<std::string&>()) : std::string();
        } else if (depth_ == 1 && InListField()) {
            Bad(std::string(ListName()) + " is not an array");
        } else if (depth_ == 2 && InList()) {
            entry_ = std::move(v);  // a bare value in a list: refused as an entry
            Entry();
        }
        return true;
    }
    // Leaves out the depth that InList needs, for a scalar at depth 1 standing where a list should
    // be, such as "items": null.
    bool InListField() const { return field_ == Field::Bundles || field_ == Field::Items; }
    // Adds a value to the innermost open container of the entry; where it went.
    json* Place(json v) {
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        // A field repeated within an entry overwrites the earlier value, so the last one counts.
        json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }
    void Entry() {
        if (field_ == Field::Bundles) {
            // Counted before the entry is read, with the new one included: under a limit of 3 the
            // fourth bundle is refused and the list never grows past the limit.
            CheckCount(c_.bundles.size() + 1, limits_, "bundles");
            c_.bundles.push_back(ReadBundleEntry(entry_, limits_));
        } else {
            CheckCount(c_.items.size() + 1, limits_, "items");
            c_.items.push_back(ReadItemEntry(entry_, limits_));
        }
        entry_ = json();
    }

    Catalog& c_;
    const CatalogLimits& limits_;
    int depth_ = 0;  // containers open around the current event
    Field field_ = Field::None;  // the top-level field being read
    bool sawBundles_ = false, sawItems_ = false;
    json entry_;                 // the entry being collected
    std::vector<json*> open_;    // its open containers, innermost last
    std::string key_;            // the key of the next value in an open object
};

}  // namespace

// The value is not range-checked, so `type` must be one of the named enumerators.
const char* ItemTypeName(ItemType type) { return kTypeNames[static_cast<int>(type)]; }

std::optional<ItemType> ParseItemType(std::string_view name) {
    for (int i = 0; i < 5; ++i)
        if (name == kTypeNames[i]) return static_cast<ItemType>(i);
    return std::nullopt;
}

// This text becomes a file name in the cache and part of a download URL, so the strict form also
// keeps out slashes, dots and upper-case twins of the same hash.
bool IsBundleHash(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Catalog Catalog::Parse(std::string_view json, const CatalogLimits& limits) {
    Catalog c;
    // Blank text returns before any index is built, which Find allows for. An empty object "{}" is
    // not blank and fails in Finish for want of its lists.
    if (json.find_first_not_of(" \t\r\n") == std::string_view::npos) return c;
    CatalogReader reader(c, limits);
    try {
        // The result can be ignored because the reader's callbacks return true or throw, so
        // parsing cannot stop early without an exception.
        nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
    } catch (const nlohmann::json::exception& e) {
        Bad(std::string("malformed: ") + e.what());
    }
    reader.Finish();
    // These checks are what let BundlesFor, and the packed check below, index the bundles without
    // testing again. Code that edits a catalog by hand must keep the indexes in range too.
    for (const auto& item : c.items) {
        for (std::size_t b : {item.bundle})
            if (b >= c.bundles.size()) Bad("key \"" + item.key + "\" names bundle " + std::to_string(b) + " of " + std::to_string(c.bundles.size()));
        for (std::size_t b : item.dependencies)
            if (b >= c.bundles.size())
                Bad("a dependency of \"" + item.key + "\" names bundle " + std::to_string(b) + " of " + std::to_string(c.bundles.size()));
        if (item.packed) CheckPackedRange(*item.packed, c.bundles[item.bundle], item.key);
    }
    // One entry per key, or one per machine of a key published per machine (only such catalogs
    // pay for the finer check).
    const bool perMachine = std::any_of(c.items.begin(), c.items.end(), [](const ItemInfo& i) { return !i.abi.empty(); });
    if (!perMachine) {
        // The pointer leads into c.items, so the name is copied into the message before the
        // catalog goes away.
        if (const std::string* twice = c.BuildIndex()) Bad("key \"" + *twice + "\" is listed twice");
        return c;
    }
    std::map<std::string_view, std::set<std::string_view>> machines;
    for (const ItemInfo& item : c.items) {
        auto& of = machines[item.key];
        // Refuses the same key twice for one machine, and a key for every machine beside one for a
        // single machine. "game" for "arm64-v8a" and for "x86_64" passes; a further "game" without
        // a machine makes the set hold three with an empty one among them, and is refused.
        if (!of.insert(item.abi).second || (of.size() > 1 && of.count("")))
            Bad("key \"" + item.key + "\" is listed twice" + (item.abi.empty() ? "" : " (for " + item.abi + ")"));
    }
    // Duplicates are expected here, so the result of the build is not asked for; the first entry
    // of a key is the one found until SelectMachine runs.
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
        // Optional fields are written only when set. An empty "abi" would be refused when the text
        // is parsed again, and a range of zeros would turn a whole-bundle item into a packed one.
        if (!i.abi.empty()) is.back()["abi"] = i.abi;
        if (!i.fingerprint.empty()) is.back()["fingerprint"] = i.fingerprint;
        if (i.packed) {
            auto& entry = is.back();
            entry["offset"] = i.packed->offset;
            entry["length"] = i.packed->length;
            entry["rawSize"] = i.packed->rawSize;
        }
    }
    // The JSON library throws when a string is not valid UTF-8, which can happen only with strings
    // that did not come through Parse.
    return j.dump(1);
}

void Catalog::Reindex() { BuildIndex(); }

// Builds a power-of-two table at least twice as large as the item count: 8 items take 16 slots, 20
// items take 64. The power of two lets a mask replace the modulo, and the free half ends every
// probe. The returned pointer leads into items and holds until they change.
const std::string* Catalog::BuildIndex() {
    std::size_t slots = 16;
    while (slots < items.size() * 2) slots *= 2;
    index_.assign(slots, kEmpty);
    const std::string* twice = nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t s = std::hash<std::string_view>{}(items[i].key) & (slots - 1);
        // Steps to the next slot on a collision and wraps at the end; Find must hash and step in
        // the same way or it would miss entries.
        for (; index_[s] != kEmpty; s = (s + 1) & (slots - 1))
            if (items[index_[s]].key == items[i].key) break;
        if (index_[s] == kEmpty) index_[s] = static_cast<std::uint32_t>(i);
        else if (!twice) twice = &items[i].key;  // the first entry keeps the key
    }
    return twice;
}

// Looks at all items before changing any, so a refusal leaves the catalog as it was. For
// "arm64-v8a", a key listed only for "x86_64" is reported, while one listed for both keeps its
// arm64 entry.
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
    // The views in `served` point at keys of these items and must not be used from here on.
    // Bundles are left in place, even unneeded ones, because items refer to them by position.
    std::erase_if(items, [&](const ItemInfo& item) { return !item.abi.empty() && item.abi != abi; });
    // Erasing shifts the items, so the old index would point at wrong entries or past the end.
    Reindex();
    return {};
}

// Returns a pointer into items, valid until they change or the catalog is destroyed. A catalog
// that was never indexed finds nothing, even if it has items.
const ItemInfo* Catalog::Find(std::string_view key) const {
    if (index_.empty()) return nullptr;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t s = std::hash<std::string_view>{}(key) & mask; index_[s] != kEmpty; s = (s + 1) & mask)
        if (items[index_[s]].key == key) return &items[index_[s]];
    return nullptr;
}

// A key hides a label of the same name: only that item's bundles are returned. An item in bundle 4
// that depends on 1 and 4 gives 1, 4.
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
    // Bundles were gathered in item order, so sorting the indexes is what gives the catalog order.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace engine::content
