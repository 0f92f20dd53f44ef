#pragma once
// What earlier content builds stored for each source, so that a rebuild takes an unchanged
// source's stored bytes from the published bundle instead of compressing it again.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apps/tomeva-content/FrameCompressor.h"

namespace tomeva::content {

class BuildCache {
public:
    // Where a source's stored bytes lie in a published bundle.
    struct Entry {
        std::string bundle;  // hash of the bundle file
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        engine::content::Compression compression = engine::content::Compression::None;
    };

    // Reads the cache file; a missing or unreadable one is an empty cache (nothing it says is
    // trusted anyway: every reuse is checked against the source's bytes).
    explicit BuildCache(std::string path);

    // The stored bytes of `raw` (whose SHA-256 is `sourceHash`) built with the options named by
    // `form`, taken from the published bundle in `bundleDir` that the cache names, when that
    // bundle still holds exactly one frame there that unpacks to `raw`.
    std::optional<Frame> Reuse(const std::string& sourceHash, const std::string& form, std::string_view raw,
                               const std::string& bundleDir);

    // Records where this build put a source's stored bytes; the saved cache holds only these.
    void Record(const std::string& sourceHash, const std::string& form, Entry entry);
    // Writes the records atomically. Throws std::runtime_error when it cannot.
    void Save() const;

private:
    using Key = std::pair<std::string, std::string>;  // source hash, form
    std::shared_ptr<const std::string> BundleBytes(const std::string& bundleDir, const std::string& hash);

    std::string path_;
    std::map<Key, Entry> old_, recorded_;
    // The last published bundles read, so the items of one pack read its file once.
    std::map<std::string, std::shared_ptr<const std::string>> files_;
    std::uint64_t filesBytes_ = 0;
};

}  // namespace tomeva::content
