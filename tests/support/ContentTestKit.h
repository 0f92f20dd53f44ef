#pragma once
// Shared by the content tests: a folder of source assets of every item type, packed by the
// content tool's real build into a folder that a loopback content server serves, and a content
// system configured against it with its caches in a temporary directory.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/tomeva-content/ContentTool.h"
#include "engine/audio/WavEncode.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Image.h"
#include "tests/support/NetTestKit.h"
#include "tests/support/TempDir.h"

namespace content_test {

// A small PNG (2 x 1: red, green).
inline std::string PngBytes() {
    engine::Texture2D t(2, 1);
    auto& p = t.pixels();
    p = {255, 0, 0, 255, 0, 255, 0, 255};
    auto png = t.EncodeToPNG();
    return std::string(png.begin(), png.end());
}

// A WAV file with `samples` 16-bit mono samples of silence.
inline std::string WavBytes(std::uint32_t samples = 8) {
    const std::vector<std::int16_t> silence(samples, 0);
    return engine::audio::EncodePcm16Wav(8000, 1, silence);
}

// Bytes that do not compress.
inline std::string NoiseBytes(std::size_t n, std::uint32_t seed = 7) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// Source assets, a signing key, and a server over the published folder.
struct PublishedContent {
    testing_support::TempDir src, keys, cache;
    net_test::ServerFixture server;
    std::string publicPem;
    // One bundle per item unless a test asks for packs: most tests damage or delay one item's bundle.
    tomeva::content::PackMode pack = tomeva::content::PackMode::None;

    PublishedContent() {
        tomeva::content::WriteKeyPair((keys.Path() / "content").string());
        publicPem = tomeva::content::ReadWholeFile(KeyFile(".pub"));
    }
    std::string KeyFile(const char* ext) const { return (keys.Path() / "content").string() + ext; }

    // One item of every type: HotFix (bytes), notes (text), click (WAV), theme (Ogg), logo
    // (PNG), Main (scene).
    void WriteSampleSources() {
        src.Write("HotFix.bytes", NoiseBytes(3000));
        src.Write("notes.txt", std::string(200, 'a') + " text that compresses well " + std::string(200, 'b'));
        src.Write("sounds/click.wav", WavBytes());
        src.Write("sounds/theme.ogg", "OggS" + NoiseBytes(500, 3));
        src.Write("ui/logo.png", PngBytes());
        src.Write("Main.scene", R"({"name": "Main", "roots": [{"name": "Root", "children": [{"name": "Child", "active": false}]}]})");
    }

    tomeva::content::BuildReport Build(const std::string& version = "1.1.3", bool sign = true) {
        tomeva::content::BuildOptions o;
        o.source = src.Str();
        o.out = server.dir.Str();
        o.version = version;
        if (sign) o.signKeyFile = KeyFile(".key");
        o.zstdLevel = 3;
        o.pack = pack;
        return tomeva::content::BuildContent(o);
    }

    std::string FolderUrl() const { return server.server.BaseUrl() + "/downLoadAndroid"; }
    std::filesystem::path Folder() const { return server.dir.Path() / "downLoadAndroid"; }
    std::string BundleUrlPath(const engine::content::BundleInfo& b) const {
        return server.Path("downLoadAndroid/bundles/" + b.FileName());
    }

    // The content system against this server, with fresh caches.
    engine::content::ContentSettings Settings() const {
        engine::content::ContentSettings s;
        const std::string url = FolderUrl();
        s.remoteUrl = [url] { return url; };
        s.trustedKeyPem = publicPem;
        s.catalogCacheDir = (cache.Path() / "catalogs").string();
        s.bundleCacheDir = (cache.Path() / "bundles").string();
        s.resumeMinBytes = 1;  // the test bundles are small; resume them all
        return s;
    }
    void Configure() const { engine::content::ContentSystem::Configure(Settings()); }
};

// Runs frames (frame loop and web requests) until the operation is done; false if the cap ran out.
template <class Op>
bool Finish(const Op& op, int maxFrames = 20000) {
    return net_test::PumpUntil([&] { return op.IsDone(); }, maxFrames) > 0;
}

// The content tool's build of `source` into `out` as `version`, signed with `keyFile`.
inline tomeva::content::BuildReport BuildSignedVersion(const std::string& source, const std::string& out,
                                                       const std::string& version, const std::string& keyFile) {
    tomeva::content::BuildOptions o;
    o.source = source;
    o.out = out;
    o.version = version;
    o.signKeyFile = keyFile;
    o.zstdLevel = 3;
    return tomeva::content::BuildContent(o);
}

// A device of its own reading `remoteUrl`, trusting `trustedKeyPem`, caching under `cacheRoot`;
// whether it initialized.
inline bool StartDevice(const std::string& remoteUrl, const std::string& trustedKeyPem, const std::filesystem::path& cacheRoot) {
    using namespace engine::content;
    ContentSettings s;
    s.remoteUrl = [remoteUrl] { return remoteUrl; };
    s.trustedKeyPem = trustedKeyPem;
    s.catalogCacheDir = (cacheRoot / "catalogs").string();
    s.bundleCacheDir = (cacheRoot / "bundles").string();
    ContentSystem::Configure(s);
    return ContentSystem::Initialize().Status() == OperationStatus::Succeeded;
}

// Loads every key of `expected` (key -> bytes) as bytes; the first that fails or differs, with
// why, or empty when all load as expected.
inline std::string FirstKeyNotAsExpected(const std::map<std::string, std::string>& expected) {
    using namespace engine::content;
    for (const auto& [key, bytes] : expected) {
        auto load = ContentSystem::LoadAsset<BytesAsset>(key);
        if (!Finish(load)) return key + ": the load did not end";
        if (!load.Result() || !*load.Result()) return key + ": " + load.Error();
        const bool same = std::dynamic_pointer_cast<BytesAsset>(*load.Result())->text() == bytes;
        ContentSystem::Release(load);
        if (!same) return key + ": other bytes";
    }
    return {};
}

}  // namespace content_test
