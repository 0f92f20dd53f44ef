#pragma once
// Patches between versions of a bundle: zstd frames that rebuild a bundle's unpacked bytes from
// the unpacked bytes of an older one (zstd's "patch from" mode: the old bytes are the reference
// the frame copies from, found through long-distance matching).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Export.h"
#include "engine/content/Catalog.h"

namespace engine::content {

// The largest reference (old plus new bytes) a patch may span: the decoder's window must cover
// it. 1 GiB; bigger bundles get no patches.
inline constexpr std::uint64_t kMaxPatchSpan = std::uint64_t(1) << 30;

// A patch that turns `oldRaw` into `newRaw`. Throws std::runtime_error when zstd fails or the
// two together exceed kMaxPatchSpan.
TOMEVA_API std::string MakePatch(std::string_view oldRaw, std::string_view newRaw, int level = 19);

// Applies the patch file at `patchPath` to `oldRaw`, reading it and writing `outPath` in blocks
// (memory: the reference and two buffers), and checks that the result has `rawSize` bytes whose
// SHA-256 is `rawHash`. On any failure `outPath` is removed and the reason is in `*error`.
// `outPath` is written but not flushed or renamed; the caller places it.
TOMEVA_API bool ApplyPatchFile(const std::string& patchPath, std::string_view oldRaw, std::uint64_t rawSize,
                               const std::string& rawHash, const std::string& outPath, std::string* error);

// The same from and to memory (tests and benchmarks).
TOMEVA_API bool ApplyPatch(std::string_view patch, std::string_view oldRaw, std::uint64_t rawSize, std::string* out,
                           std::string* error);

// A bundle that arrived as a patch is cached unpacked, as "<hash>.raw" beside the stored
// "<hash>.bundle" form: recompressing it on the device would cost far more than the patch saved.
inline std::string RawFormName(const BundleInfo& b) { return b.hash + ".raw"; }

// Reads a bundle cached in its unpacked form: the file must have the bundle's raw size and
// SHA-256 (it has no other check, so the hash is always checked, in blocks). With `range`, only
// that item's bytes are kept: `rawOffset` from the start of the unpacked bytes. False with the
// reason.
TOMEVA_API bool ReadRawForm(const std::string& path, const BundleInfo& bundle, std::uint64_t rawOffset,
                            const PackedRange* range, std::string* out, std::string* error);

// Where an item packed with others starts in its bundle's unpacked bytes: after the items that
// lie before it in the stored file.
TOMEVA_API std::uint64_t RawOffsetOf(const Catalog& catalog, const ItemInfo& item);

}  // namespace engine::content
