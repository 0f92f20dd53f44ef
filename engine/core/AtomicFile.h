#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace engine {

// Writes all `size` bytes to the file descriptor, going on after short writes and interrupts.
// False (errno set) on a write error.
TOMEVA_API bool WriteAll(int fd, const void* data, std::size_t size);

// Flushes a directory's entries to disk (a rename or link in it is durable only then). Best
// effort: a directory that cannot be opened is left as it is.
TOMEVA_API void SyncDirectory(const std::string& dir);

// Replaces `path` with `data` so that a crash at any moment leaves either the old file or the
// whole new one: writes a temporary file in the same directory, flushes it to disk, renames it
// over `path` and flushes the directory. The directory must exist. On failure returns false,
// removes the temporary file and puts the reason into `*error` (when given). With `flushToDisk`
// false nothing is flushed: the replacement is still whole or absent after the process dies at
// any moment, but a power loss may lose it (for records that are cheap to lose).
TOMEVA_API bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                                    std::string* error = nullptr, bool flushToDisk = true);
inline bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr,
                                bool flushToDisk = true) {
    return WriteFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), error,
        flushToDisk);
}

// Reads a whole file into `*out`. False when it cannot be opened or read to its end, or is no
// regular file (a directory, a named pipe: never waited on).
TOMEVA_API bool ReadWholeFile(const std::string& path, std::string* out);

// Removes the temporary files that WriteFileAtomically left in `dir` when a process died in the
// middle of a write (".atomic-<pid>-<n>.tmp"). Those of a process still running are left alone.
// The number removed; a missing directory has none.
TOMEVA_API std::size_t RemoveAtomicLeftovers(const std::string& dir);

}  // namespace engine
