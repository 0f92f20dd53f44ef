/*
 * Parses small text images that pair a library name with an ABI fingerprint, and records the
 * accepted ones for lookup by name. An image is three lines, each ended by a newline: magic and
 * version, library, fingerprint. MakeMetadataImage writes this form and SupplementMetadata reads
 * it, so a format change has to reach both. Only a fingerprint equal to the running library's is
 * recorded, in a process-wide map guarded by a mutex.
 */
#include "engine/loader/MetadataImage.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/loader/AbiFingerprint.h"

namespace engine {
namespace {

constexpr std::string_view kMagic = "tomeva-metadata ";
constexpr std::string_view kVersion = "1";

struct Records {
    std::mutex mutex;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> fingerprints;
};

Records& TheRecords() {
    static Records records;
    return records;
}

// Splits off the next "\n"-terminated line; false when there is none.
bool NextLine(std::string_view& rest, std::string_view& line) {
    // Without a newline both arguments stay untouched, so a cut last line counts as missing.
    auto end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}

bool Field(std::string_view& rest, std::string_view key, std::string_view& value) {
    std::string_view line;
    // The size test keeps the index in range. An empty value passes here: "library " gives "",
    // which the name list later refuses.
    if (!NextLine(rest, line) || !line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ')
        return false;
    value = line.substr(key.size() + 1);
    return true;
}

bool IsFingerprint(std::string_view text) {
    return text.size() == kAbiFingerprintLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

const char* MetadataErrorName(MetadataError code) {
    switch (code) {
        case MetadataError::OK: return "OK";
        case MetadataError::EMPTY_IMAGE: return "EMPTY_IMAGE";
        case MetadataError::FOREIGN_IMAGE: return "FOREIGN_IMAGE";
        case MetadataError::BAD_IMAGE: return "BAD_IMAGE";
        case MetadataError::UNSUPPORTED_VERSION: return "UNSUPPORTED_VERSION";
        case MetadataError::UNKNOWN_LIBRARY: return "UNKNOWN_LIBRARY";
        case MetadataError::ABI_MISMATCH: return "ABI_MISMATCH";
    }
    return "UNKNOWN_ERROR";
}

const std::vector<std::string>& AbiLibraryNames() {
    static const std::vector<std::string> names = {
        "libstdc++", "libc", "libgcc_s", "tomeva.tween", "tomeva.engine", "tomeva.engine.core", "FrameWork",
        "tomeva.animatedimage",
    };
    return names;
}

MetadataError SupplementMetadata(std::string_view image, MetadataMode) {
    // Superset mode is the one mode: an image names one library and its ABI, which the running
    // build may or may not hold more of.
    if (image.empty()) return MetadataError::EMPTY_IMAGE;
    // An image cut inside the magic, such as "tomeva-me", is damaged; one that differs from it,
    // such as "hello", is foreign.
    if (!image.starts_with(kMagic))
        return kMagic.starts_with(image) ? MetadataError::BAD_IMAGE : MetadataError::FOREIGN_IMAGE;
    std::string_view rest = image.substr(kMagic.size());
    std::string_view version;
    if (!NextLine(rest, version)) return MetadataError::BAD_IMAGE;
    // Tested before the fields, so an image of another version is reported as such even when its
    // fields differ.
    if (version != kVersion) return MetadataError::UNSUPPORTED_VERSION;
    std::string_view library, fingerprint;
    // The fields must come in this order with nothing after them; even one extra newline makes the
    // image bad.
    if (!Field(rest, "library", library) || !Field(rest, "fingerprint", fingerprint) || !rest.empty())
        return MetadataError::BAD_IMAGE;
    if (!IsFingerprint(fingerprint)) return MetadataError::BAD_IMAGE;
    const auto& names = AbiLibraryNames();
    if (std::find(names.begin(), names.end(), library) == names.end()) return MetadataError::UNKNOWN_LIBRARY;
    if (fingerprint != RunningAbiFingerprint()) return MetadataError::ABI_MISMATCH;

    Records& records = TheRecords();
    std::lock_guard lock(records.mutex);
    // Copies are stored because both views point into the caller's image. Supplementing a library
    // again overwrites its entry.
    records.fingerprints.insert_or_assign(std::string(library), std::string(fingerprint));
    return MetadataError::OK;
}

MetadataError SupplementMetadata(std::span<const std::uint8_t> image, MetadataMode mode) {
    return SupplementMetadata(std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), mode);
}

std::optional<std::string> SupplementedFingerprint(std::string_view library) {
    Records& records = TheRecords();
    std::lock_guard lock(records.mutex);
    auto it = records.fingerprints.find(library);
    if (it == records.fingerprints.end()) return std::nullopt;
    // The copy is made while the lock is still held.
    return it->second;
}

std::string MakeMetadataImage(std::string_view library, std::string_view fingerprint) {
    // Neither argument is checked here, so an image with an unlisted library can be made but is
    // refused on reading.
    if (fingerprint.empty()) fingerprint = RunningAbiFingerprint();
    std::string image(kMagic);
    image.append(kVersion).append("\nlibrary ").append(library).append("\nfingerprint ").append(fingerprint);
    image += '\n';
    return image;
}

}  // namespace engine
