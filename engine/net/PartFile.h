#pragma once
// Internal to engine/net: the "<file>.part" a download streams into, and the "<file>.part.meta"
// beside it that says which version of the remote file the .part holds. No compatibility promise.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Export.h"

namespace engine::net::detail {

// The validator of the response that began a .part file: a resume may only join bytes that the
// server confirms (If-Range) to belong to this same version.
struct PartMeta {
    std::string url;        // the URL that was requested
    std::string validator;  // the strong ETag, else the Last-Modified date
    bool isEtag = false;    // which of the two `validator` is
};

// The .part file a download to `downloadPath` streams into: "<downloadPath>.part", or, when that
// name and its ".meta" would pass the file system's 255-byte name limit, a name of fixed length
// beside it made from a hash of the target's name. Its meta file is this path + ".meta".
TOMEVA_API std::string PartPathFor(const std::string& downloadPath);

// Reads `metaPath`; none when it is missing or unreadable.
TOMEVA_API std::optional<PartMeta> ReadPartMeta(const std::string& metaPath);
// Writes `metaPath` atomically (temporary file, flush to disk, rename); false on failure.
TOMEVA_API bool WritePartMeta(const std::string& metaPath, const PartMeta& meta);

// An open .part file written straight from the network buffers (no stdio buffer in between).
// With `writeBehind`, the kernel is asked to start writing back every few MB as they arrive, and
// older ranges are waited on, so that the final flush to disk has little left to do.
class TOMEVA_API PartFile {
public:
    PartFile() = default;
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Opens (creating) `path`, appending to what it holds or truncating it. False on failure.
    bool Open(const std::string& path, bool append, bool writeBehind);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes all `size` bytes; false on a write error (disk full, ...).
    bool Write(const char* data, std::size_t size);
    // Flushes to disk when `sync` (data and size) and closes; false when anything failed.
    bool Finish(bool sync);
    void Close();
    // Bytes in the file: what it held when opened to append, plus what was written since.
    std::uint64_t Size() const { return end_; }

private:
    void WriteBehind();

    int fd_ = -1;
    bool writeBehind_ = false;
    std::uint64_t end_ = 0;        // file offset after the last byte written
    std::uint64_t submitted_ = 0;  // write-back has been started for the bytes before this offset
    std::uint64_t waited_ = 0;     // and has finished for the bytes before this one
};

}  // namespace engine::net::detail
