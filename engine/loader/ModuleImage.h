#pragma once
// Internal to the loader; promises nothing. The checks made on a module's bytes before any of
// them is mapped.
#include <cstdint>
#include <span>
#include <string>

namespace engine::loader_detail {

// Checks that `bytes` hold a whole ELF shared library for this machine and returns the ABI
// fingerprint from its note. Throws ModuleLoadError (prefixed with `name`) otherwise, also when
// the library carries no fingerprint. With `forThisLibrary` false, a library of any 64-bit
// machine and fingerprint passes (the content tool reads modules of other machines).
std::string ReadModuleFingerprint(std::span<const std::uint8_t> bytes, const std::string& name, bool forThisLibrary = true);

}  // namespace engine::loader_detail
