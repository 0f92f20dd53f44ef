/*
 * Turns the downloaded text of three JSON files into typed values for the boot code. The readers
 * share Parse, which gives no value for a blank body and throws for malformed text. The two record
 * readers then fill a default-constructed record through the Read overloads, so a bad member costs
 * only itself, while the key list is strict and one wrong element rejects it whole.
 */
#include "framework/boot/PrepareConfig.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "engine/text/Json.h"

namespace framework {

namespace {

using nlohmann::json;

bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Parses the body; nothing for a blank body. A body that is not JSON throws, naming the file.
std::optional<json> Parse(std::string_view body, const char* what) {
    // A failed request can arrive here as an empty body; giving no value instead of throwing lets
    // GetRemotePath go on to its default path.
    if (IsBlank(body)) return std::nullopt;
    json j;
    std::string error;
    if (!engine::ParseJson(body, j, &error)) throw std::runtime_error(std::string(what) + " is not JSON: " + error);
    return j;
}

void Read(const json& j, const char* name, std::string& out) {
    auto it = j.find(name);
    if (it != j.end() && it->is_string()) out = it->get<std::string>();
}

void Read(const json& j, const char* name, bool& out) {
    auto it = j.find(name);
    if (it != j.end() && it->is_boolean()) out = it->get<bool>();
}

void Read(const json& j, const char* name, std::int32_t& out) {
    auto it = j.find(name);
    // 8080 passes, while 8080.0 and "8080" leave out untouched.
    if (it == j.end() || !it->is_number_integer()) return;
    auto v = it->get<std::int64_t>();
    // Must precede the signed range test: 18446744073709551615 converted to int64 becomes -1,
    // which that test would accept.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int32_t>::max())) return;
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
        out = static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<PrepareConfig> PrepareConfig::FromJson(std::string_view body) {
    auto j = Parse(body, "VersionInfo.json");
    if (!j || !j->is_object()) return std::nullopt;
    PrepareConfig c;
    Read(*j, "version", c.version);
    Read(*j, "isDebug", c.isDebug);
    Read(*j, "loginIp", c.loginIp);
    Read(*j, "loginPort", c.loginPort);
    Read(*j, "downLoadAndroid", c.downLoadAndroid);
    Read(*j, "downLoadIos", c.downLoadIos);
    Read(*j, "downLoadWin", c.downLoadWin);
    return c;
}

std::optional<DebugInfo> DebugInfo::FromJson(std::string_view body) {
    auto j = Parse(body, "DebugInfo.json");
    if (!j || !j->is_object()) return std::nullopt;
    DebugInfo d;
    Read(*j, "remotePath", d.remotePath);
    Read(*j, "downLoadDir", d.downLoadDir);
    Read(*j, "loginIp", d.loginIp);
    Read(*j, "loginPort", d.loginPort);
    return d;
}

std::optional<std::vector<std::string>> ReadKeyList(std::string_view body) {
    auto j = Parse(body, "keys.txt");
    // An empty array is not "nothing": [] yields a list with no keys, null yields no list.
    if (!j || j->is_null()) return std::nullopt;
    if (!j->is_array()) throw std::runtime_error("keys.txt is not a JSON array of content keys");
    std::vector<std::string> keys;
    keys.reserve(j->size());
    for (auto& k : *j) {
        // Named by its JSON type, not dumped: dumping recurses, and a deeply nested value would
        // overflow the stack.
        if (!k.is_string())
            throw std::runtime_error("keys.txt holds a content key that is not a string: a JSON " + std::string(k.type_name()) +
                                     " at index " + std::to_string(keys.size()));
        // Each earlier element was pushed, so keys.size() in the error above is the index of the
        // failing one.
        keys.push_back(k.get<std::string>());
    }
    return keys;
}

}  // namespace framework
