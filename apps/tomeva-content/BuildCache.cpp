/*
 * Keeps, between builds, a JSON index from source hash and form to a byte range in a published
 * bundle, and serves those ranges back. The constructor fills old_ from the index file, Reuse
 * looks up only there, and Record fills the separate recorded_, which Save writes. A build
 * therefore cannot reuse what it has itself just recorded. Bundle files read along the way are
 * shared through files_.
 */
#include "apps/tomeva-content/BuildCache.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/content/Catalog.h"
#include "engine/core/AtomicFile.h"

namespace tomeva::content {

namespace fs = std::filesystem;
using engine::content::Compression;

namespace {

// An index with another number, or none (read as 0), is ignored as a whole, so raise this when the
// meaning of the entries changes.
constexpr int kFormat = 1;
// 64 << 20 is 67,108,864 bytes.
constexpr std::uint64_t kKeptFileBytes = 64 << 20;

}  // namespace

BuildCache::BuildCache(std::string path) : path_(std::move(path)) {
    std::string text;
    if (!engine::ReadWholeFile(path_, &text)) return;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object() || j.value("format", 0) != kFormat || !j.contains("sources") || !j["sources"].is_array()) return;
    try {
        for (const auto& s : j["sources"]) {
            Entry e;
            e.bundle = s.at("bundle").get<std::string>();
            if (!engine::content::IsBundleHash(e.bundle)) continue;  // never becomes a path otherwise
            e.offset = s.at("offset").get<std::uint64_t>();
            e.length = s.at("length").get<std::uint64_t>();
            e.compression = s.at("compression").get<std::string>() == "zstd" ? Compression::Zstd : Compression::None;
            old_[{s.at("source").get<std::string>(), s.at("form").get<std::string>()}] = std::move(e);
        }
    } catch (const nlohmann::json::exception&) {
        // One malformed entry discards those read before it too, so the build starts from an empty
        // index, not a partial one.
        old_.clear();
    }
}

std::shared_ptr<const std::string> BuildCache::BundleBytes(const std::string& bundleDir, const std::string& hash) {
    if (auto it = files_.find(hash); it != files_.end()) return it->second;
    std::string bytes;
    if (!engine::ReadWholeFile(bundleDir + "/" + hash + ".bundle", &bytes)) return nullptr;
    // Everything kept is dropped at once when the new file would pass the limit; a file larger
    // than the limit is still kept, alone. Callers holding a shared_ptr keep their bytes through
    // the clear.
    if (filesBytes_ + bytes.size() > kKeptFileBytes) files_.clear(), filesBytes_ = 0;
    filesBytes_ += bytes.size();
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    files_[hash] = shared;
    return shared;
}

std::optional<Frame> BuildCache::Reuse(const std::string& sourceHash, const std::string& form, std::string_view raw,
                                       const std::string& bundleDir) {
    auto it = old_.find({sourceHash, form});
    if (it == old_.end()) return std::nullopt;
    const Entry& e = it->second;
    auto file = BundleBytes(bundleDir, e.bundle);
    // The length is checked first so that the subtraction cannot wrap: in a file of 100 bytes, a
    // length of 40 allows offsets up to 60, and 61 is refused.
    if (!file || e.length > file->size() || e.offset > file->size() - e.length) return std::nullopt;
    const std::string_view frame = std::string_view(*file).substr(e.offset, e.length);
    if (!FrameHolds(frame, e.compression, raw)) return std::nullopt;
    return Frame{std::string(frame), e.compression};
}

void BuildCache::Record(const std::string& sourceHash, const std::string& form, Entry entry) {
    recorded_[{sourceHash, form}] = std::move(entry);
}

void BuildCache::Save() const {
    nlohmann::json sources = nlohmann::json::array();
    for (const auto& [key, e] : recorded_)
        sources.push_back({{"source", key.first},
                           {"form", key.second},
                           {"bundle", e.bundle},
                           {"offset", e.offset},
                           {"length", e.length},
                           {"compression", e.compression == Compression::Zstd ? "zstd" : "none"}});
    const nlohmann::json j = {{"format", kFormat}, {"sources", std::move(sources)}};
    std::error_code ec;
    // The error code only keeps this from throwing; a folder that could not be made shows up as a
    // failed write below.
    fs::create_directories(fs::path(path_).parent_path(), ec);
    std::string error;
    if (!engine::WriteFileAtomically(path_, j.dump(), &error))
        throw std::runtime_error("cannot write the build cache " + path_ + ": " + error);
}

}  // namespace tomeva::content
