#pragma once
// The ABI fingerprint of libtomeva: what a module compiled against this library depends on.
//
// The build computes it (cmake/ComputeAbiFingerprint.cmake) as the SHA-256, in lower-case hex, of
//   - every public header of the library (engine/**.h, framework/**.h): its path below the source
//     folder and its bytes, in path order, so that a changed class layout, inline function,
//     template or constant gives another fingerprint;
//   - the compiler ABI: compiler id and version, C++ standard, target processor and library
//     architecture, and whether the build is instrumented by the sanitizers.
// It is recomputed whenever one of these changes. libtomeva reports it through
// RunningAbiFingerprint(); every module built with tomeva_add_module carries the fingerprint it
// was compiled against in an ELF note (name "tomeva", type kAbiNoteType, 64 hex characters),
// which the loader reads from the module's bytes before it maps any of them. The same value names
// the ABI in metadata images (MetadataImage.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Export.h"

namespace engine {

inline constexpr std::uint32_t kAbiNoteType = 0x544d5641;  // "AVMT"
inline constexpr std::size_t kAbiFingerprintLength = 64;

// The note as it sits in a module's PT_NOTE segment.
struct AbiNote {
    std::uint32_t nameSize;  // 7: "tomeva" and its terminator
    std::uint32_t descSize;  // 64
    std::uint32_t type;      // kAbiNoteType
    char name[8];            // "tomeva", padded to 4 bytes
    char desc[kAbiFingerprintLength];
};

constexpr AbiNote MakeAbiNote(const char (&fingerprint)[kAbiFingerprintLength + 1]) {
    AbiNote note{7, kAbiFingerprintLength, kAbiNoteType, {'t', 'o', 'm', 'e', 'v', 'a', 0, 0}, {}};
    for (std::size_t i = 0; i < kAbiFingerprintLength; ++i) note.desc[i] = fingerprint[i];
    return note;
}

// The fingerprint of the running libtomeva.
TOMEVA_API const std::string& RunningAbiFingerprint();

}  // namespace engine
