#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Application.h"

namespace engine {
class Texture2D;
}

namespace framework {

// Where the application keeps its files, and reading and writing them by paths relative to
// those places; also the platform name, image files and URL clean-up. A relative path uses "/" or
// "\" and may not climb out of its root with "..". File operations never throw: they log
// through DebugLogger and return nothing.
class TOMEVA_API EUtil {
public:
    // The running platform's name: its GetPlatformForAssetBundles name where it has one ("OSX",
    // "Windows", "iOS", "Android", "WebGL"), else the engine's name ("Editor", "LinuxPlayer").
    static std::string GetPlatformName();
    // "OSX", "Windows", "iOS", "Android" or "WebGL" for a player of that platform; nothing
    // otherwise (the editor included).
    static std::optional<std::string> GetPlatformForAssetBundles(engine::RuntimePlatform platform);

    // The data directory, with "/" separators and a trailing "/"; fixed on first use.
    static std::string dataPath();
    static std::string GetDataPath();
    // The external data directory, with a trailing "/"; fixed on first use, when
    // `directoryName` goes to the phone's plugin (later calls ignore it).
    static std::string externalDataPath();
    static std::string GetExternalDataPath(const std::string& directoryName);

    // The file's text (UTF-8; invalid sequences become U+FFFD), or "" when nothing was read.
    static std::string LoadTextFile(const std::string& path, bool useLastAutoIncrease, bool external);
    // The file's bytes, or nothing. `useLastAutoIncrease` reads the highest numbered
    // "<stem>_<n><ext>" instead ("_0" when there is none).
    static std::optional<std::vector<std::uint8_t>> LoadFile(const std::string& path, bool useLastAutoIncrease,
                                                            bool external);
    // Writes the file whole and atomically (creating its directories) and returns the full
    // path written, or nothing. `autoIncreaseSuffix` writes "<stem>_<n><ext>" with the lowest
    // free n. Text is written as UTF-8 without a byte-order mark.
    static std::optional<std::string> SaveFile(const std::string& path, const std::string& data,
                                               bool autoIncreaseSuffix, bool external);
    static std::optional<std::string> SaveFile(const std::string& path, std::span<const std::uint8_t> data,
                                               bool autoIncreaseSuffix, bool external);

    // A PNG or JPEG file as a texture named after the file (without extension), or null.
    static std::shared_ptr<engine::Texture2D> LoadImage(const std::string& path, bool external);

    // Runs of slashes become one, and http:, https: and ws: are followed by exactly "//".
    static std::string ValidateURL(const std::string& url);
    // Splits "proto://host:port/..." (each part optional); unset parts are "" and 0.
    static void GetProtocolHostAndPort(const std::string& fullHost, std::string& protocol, std::string& host,
                                       int& port);

    // Forgets the cached directories so the next request computes them again (tests).
    static void ResetCachedPaths();

private:
    // `fp` is the full path, `d` its directory. Private: only LoadFile, which has checked the
    // path against its root, may hand it a path.
    static std::optional<std::vector<std::uint8_t>> _LoadFile(const std::string& fp, const std::string& d,
                                                             bool useLastAutoIncrease);
};

}  // namespace framework
