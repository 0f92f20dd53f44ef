#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"

namespace framework {

// The remote version configuration, read from VersionInfo.json under the content server's base
// URL. Member names in the JSON are exactly the field names.
class TOMEVA_API PrepareConfig {
public:
    std::string version;          // offered content version, "major.minor[.more]"
    bool isDebug = false;         // for the game code; the framework does not read it
    std::string loginIp;          // login server host
    std::int32_t loginPort = 0;   // login server port
    std::string downLoadAndroid;  // content folder under the base URL (used on every platform)
    std::string downLoadIos;
    std::string downLoadWin;

    // An empty (or all-blank) body, or JSON that is not an object (null, an array), reads as
    // nothing. Members that are missing or of another JSON type keep their defaults. A body that
    // is not JSON at all throws.
    static std::optional<PrepareConfig> FromJson(std::string_view body);
};

// The per-device debug override, read from DebugInfo.json under the default base URL.
class TOMEVA_API DebugInfo {
public:
    std::string remotePath;      // part of the record; not read by the framework
    std::string downLoadDir;     // content folder for this device
    std::string loginIp;         // login server host for this device
    std::int32_t loginPort = 0;  // login server port for this device

    // Same reading rules as PrepareConfig::FromJson.
    static std::optional<DebugInfo> FromJson(std::string_view body);
};

// Reads keys.txt: a JSON array of strings. An empty body or JSON null reads as nothing; a body
// that is not JSON, or JSON that is not an array of strings, throws.
TOMEVA_API std::optional<std::vector<std::string>> ReadKeyList(std::string_view body);

}  // namespace framework
