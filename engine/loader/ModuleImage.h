#pragma once
// Internal to the loader; promises nothing. The checks made on a module's bytes before any of
// them is mapped.
#include <cstdint>
#include <span>
#include <string>

namespace engine::loader_detail {

// Checks that `bytes` hold a whole ELF shared library for this machine and returns the ABI
// fingerprint from its note, whatever it is. Throws ModuleLoadError (prefixed with `name`)
// otherwise, also when the library carries no fingerprint.
std::string ReadNoteFingerprint(std::span<const std::uint8_t> bytes, const std::string& name);

// The same, and the fingerprint must be the running libtomeva's.
std::string ReadModuleFingerprint(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace engine::loader_detail
