#pragma once
// How the content build turns one source file into the stored bytes of an item.
#include <string>
#include <string_view>

#include "engine/content/Catalog.h"

namespace tomeva::content {

// The stored form of one item: a zstd frame (with its content checksum) or the bytes as they are.
struct Frame {
    std::string bytes;
    engine::content::Compression compression = engine::content::Compression::None;
};

// Compresses `raw` at `level`, after a fast probe at level 1: data the probe cannot shrink is not
// worth the slow level (random bytes, PNG, Ogg) and is stored as it is, or, with `alwaysFramed`
// (items packed with others, where every item is one zstd frame), as the probe's frame, which
// holds it in raw blocks. Throws std::runtime_error when zstd fails.
Frame CompressFrame(std::string_view raw, int level, bool alwaysFramed);

// True when `frame` stored with `compression` is exactly one frame that unpacks to `raw`.
bool FrameHolds(std::string_view frame, engine::content::Compression compression, std::string_view raw);

}  // namespace tomeva::content
