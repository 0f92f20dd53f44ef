/*
 * Hashes a file with SHA-256 while it is still being written. The first Written call opens the
 * file and starts the worker, later ones move written_ forward, and Run reads up to that mark in
 * pieces of at most 1 MiB. Finish names the final size, waits and joins the worker. mutex_ guards
 * the shared counters and flags; once broken_ is set it stays set, and Finish returns no digest.
 */
#include "engine/content/BackgroundHash.h"

#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <openssl/evp.h>

namespace engine::content::detail {

BackgroundFileHash::~BackgroundFileHash() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void BackgroundFileHash::Written(std::uint64_t offset, std::size_t n) {
    {
        std::lock_guard lock(mutex_);
        if (broken_) return;
        const bool first = written_ == 0;
        // After 100 bytes at offset 0, only offset 100 is accepted next; 0 or 150 breaks the hash.
        if (!first && offset != written_) {  // started over, or a gap
            broken_ = true;
        } else {
            written_ = offset + n;
        }
        if (first && !broken_) {
            fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) broken_ = true;
            else thread_ = std::thread([this] { Run(); });
        }
    }
    cv_.notify_all();
}

std::optional<std::string> BackgroundFileHash::Finish(std::uint64_t size) {
    std::unique_lock lock(mutex_);
    // Without a worker nobody would ever set done_, so broken_ is set to keep the wait below from
    // lasting forever.
    if (!thread_.joinable() || written_ != size) broken_ = true;
    finishing_ = true;
    target_ = size;
    cv_.notify_all();
    cv_.wait(lock, [&] { return done_ || broken_; });
    const bool ok = done_ && !broken_;
    lock.unlock();
    if (thread_.joinable()) {
        cv_.notify_all();
        thread_.join();
    }
    if (!ok) return std::nullopt;
    return digest_;
}

void BackgroundFileHash::Run() {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    constexpr std::size_t kChunk = 1 << 20;
    std::unique_ptr<char[]> buf(new char[kChunk]);
    std::uint64_t hashed = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [&] { return stop_ || broken_ || written_ > hashed || finishing_; });
        if (stop_ || broken_) break;
        if (written_ > hashed) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(written_ - hashed, kChunk));
            lock.unlock();
            // Reads without the lock, so Written can go on meanwhile; pread uses no shared file
            // position. Announced bytes must already be readable, since a read of 0 breaks the
            // hash.
            ssize_t n = ::pread(fd_, buf.get(), want, static_cast<off_t>(hashed));
            if (n > 0) EVP_DigestUpdate(md, buf.get(), static_cast<std::size_t>(n));
            lock.lock();
            if (n <= 0) {
                broken_ = true;
                break;
            }
            hashed += static_cast<std::uint64_t>(n);
            continue;
        }
        // Checked only after the read branch, so all announced bytes are hashed first.
        if (finishing_ && hashed == target_) {
            unsigned char d[32];
            unsigned len = 0;
            EVP_DigestFinal_ex(md, d, &len);
            static const char* hex = "0123456789abcdef";
            digest_.assign(len * 2, '0');
            for (unsigned i = 0; i < len; ++i) digest_[2 * i] = hex[d[i] >> 4], digest_[2 * i + 1] = hex[d[i] & 15];
            done_ = true;
            break;
        }
        if (finishing_) {  // more announced than the file is meant to hold
            broken_ = true;
            break;
        }
    }
    lock.unlock();
    cv_.notify_all();
    EVP_MD_CTX_free(md);
}

}  // namespace engine::content::detail
