#pragma once
// Internal to engine/content: SHA-256 of a file that is still being written, computed on a worker
// thread that reads back what the writer has announced, so the frame never waits for hashing.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace engine::content::detail {

class BackgroundFileHash {
public:
    explicit BackgroundFileHash(std::string path) : path_(std::move(path)) {}
    ~BackgroundFileHash();
    BackgroundFileHash(const BackgroundFileHash&) = delete;
    BackgroundFileHash& operator=(const BackgroundFileHash&) = delete;

    // The writer put `n` bytes at `offset`. Bytes before the first offset (a resumed file) are
    // read too. A file that starts over, or a gap, makes the hash unusable.
    void Written(std::uint64_t offset, std::size_t n);
    // Waits until the first `size` bytes are hashed: their digest in hex, or none when the hash
    // is unusable (the caller hashes the file itself then).
    std::optional<std::string> Finish(std::uint64_t size);

private:
    void Run();

    std::string path_;
    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t written_ = 0;  // bytes the file holds
    std::uint64_t target_ = 0;   // with finishing_: the size to hash
    bool finishing_ = false, stop_ = false, broken_ = false, done_ = false;
    std::string digest_;
};

}  // namespace engine::content::detail
