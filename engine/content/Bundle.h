#pragma once
#include <string>
#include <string_view>

#include "engine/Export.h"
#include "engine/content/Catalog.h"

namespace engine::content {

// The stored form of a bundle: zstd-compressed when that makes it smaller, else the bytes as
// they are. `*compression` says which was chosen. A compressed bundle's frame carries a checksum
// of its content, which every load checks.
TOMEVA_API std::string PackBundle(std::string_view raw, Compression* compression, int level = 19);

// Reads a stored bundle file and returns its decompressed bytes, checking them on the way: the
// file's size must be the catalog's and the decompressed size its raw size; a compressed bundle
// must pass its frame checksum, and a stored one (or a compressed one packed without frame
// checksums) its SHA-256. `checkHash` checks the SHA-256 of every bundle. False with the reason
// in `*error` otherwise (the file is left alone); a path that is not a regular file is refused.
TOMEVA_API bool ReadBundle(const std::string& path, const BundleInfo& info, bool checkHash, std::string* out,
                           std::string* error);

// Reads one item of a packed bundle file: only its range is read and unpacked. The file's size
// must be the catalog's, and the item must unpack to its catalog raw size. A zstd frame's own
// checksum is checked as it unpacks; with `checkHash`, an item without one has the whole
// file's SHA-256 checked instead. False with the reason in `*error`.
TOMEVA_API bool ReadBundleItem(const std::string& path, const BundleInfo& bundle, const PackedRange& item,
                               bool checkHash, std::string* out, std::string* error);

// Decompresses stored bytes (a whole bundle in memory); false with a reason on corrupt data
// (frame checksums included). The SHA-256 is not checked here.
TOMEVA_API bool UnpackBundle(std::string_view stored, const BundleInfo& info, std::string* out, std::string* error);

}  // namespace engine::content
