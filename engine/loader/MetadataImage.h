#pragma once
// Metadata images: small files that name one library of the framework's ABI and the ABI
// fingerprint it was built with. The boot stores one per library under "dll/" and supplements
// them before it starts a module; supplementing records what the image describes and answers with
// an error code whose name goes into the boot's error line.
//
// Format (UTF-8 text, "\n" line ends, nothing else):
//   tomeva-metadata 1
//   library <one of AbiLibraryNames()>
//   fingerprint <64 lower-case hex characters>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"

namespace engine {

enum class MetadataError : std::int32_t {
    OK = 0,
    EMPTY_IMAGE = 1,      // no bytes at all
    FOREIGN_IMAGE = 2,    // not a metadata image (another file type)
    BAD_IMAGE = 3,        // a metadata image, but truncated or malformed
    UNSUPPORTED_VERSION = 4,  // a metadata image of a format version this library cannot read
    UNKNOWN_LIBRARY = 5,  // names a library outside AbiLibraryNames()
    ABI_MISMATCH = 6,     // describes another ABI fingerprint than the running library's
};

// "OK", "BAD_IMAGE", ...; "UNKNOWN_ERROR" for a value outside the enumeration.
TOMEVA_API const char* MetadataErrorName(MetadataError code);

enum class MetadataMode {
    Superset,  // the image may describe more than the running build holds
};

// The eight libraries of the framework's ABI, in the order the boot supplements them: the C++
// runtime, the C library, the compiler support library, the tween engine, the engine, the engine
// core, the framework and the animated-image package. Each name is the content key of its image
// and the stem of its file under "dll/".
TOMEVA_API const std::vector<std::string>& AbiLibraryNames();

// Checks `image` and records the library and fingerprint it names. Never throws; a bad image
// leaves the records unchanged. Supplementing the same library again with the same image is OK.
TOMEVA_API MetadataError SupplementMetadata(std::span<const std::uint8_t> image, MetadataMode mode);
TOMEVA_API MetadataError SupplementMetadata(std::string_view image, MetadataMode mode);

// The fingerprint recorded for `library`; nothing when no image of it was supplemented.
TOMEVA_API std::optional<std::string> SupplementedFingerprint(std::string_view library);

// The image for `library` describing `fingerprint` (default: the running library's).
TOMEVA_API std::string MakeMetadataImage(std::string_view library, std::string_view fingerprint = {});

}  // namespace engine
