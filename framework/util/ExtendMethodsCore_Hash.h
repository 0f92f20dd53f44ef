#pragma once
// MD5 and SHA-256 digests as hexadecimal text. Each algorithm keeps a pool of reusable hash
// objects behind its own lock; the lock is held only to take or give back an object, so any
// number of threads can hash at the same time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace framework::ExtendMethodsCore {

// A reusable hash object of one algorithm. It belongs to one caller at a time; after every
// complete digest it is ready for the next one. The crypto library's context stays in the source.
class TOMEVA_API HashProvider {
public:
    virtual ~HashProvider();
    HashProvider(const HashProvider&) = delete;
    HashProvider& operator=(const HashProvider&) = delete;

    // Size of the digest in bytes: 16 for MD5, 32 for SHA-256.
    std::size_t HashSize() const;
    // Digest of the bytes; `out` must hold HashSize() bytes. Throws std::runtime_error when the
    // crypto library fails.
    void ComputeHash(std::span<const std::uint8_t> data, std::uint8_t* out);
    // Digest of the stream from its current position to its end. Throws std::ios_base::failure
    // when the stream cannot be read.
    void ComputeHash(std::istream& stream, std::uint8_t* out);

protected:
    enum class Algorithm { MD5, SHA256 };
    explicit HashProvider(Algorithm algorithm);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class TOMEVA_API MD5Provider final : public HashProvider {
public:
    MD5Provider();
};

class TOMEVA_API SHA256Provider final : public HashProvider {
public:
    SHA256Provider();
};

// An object from the pool, or a new one when the pool is empty. Hand it back with BackProvider;
// one that is dropped instead (say, after a failed digest) is simply freed.
TOMEVA_API std::unique_ptr<MD5Provider> GetMD5Provider();
TOMEVA_API std::unique_ptr<SHA256Provider> GetSHA256Provider();
// Returns the object to its pool; no reset is needed. A null object is ignored.
TOMEVA_API void BackProvider(std::unique_ptr<MD5Provider> provider);
TOMEVA_API void BackProvider(std::unique_ptr<SHA256Provider> provider);
// Idle objects in each pool (diagnostics: a pool grows to the peak number of concurrent callers).
TOMEVA_API std::size_t GetMD5PoolSize();
TOMEVA_API std::size_t GetSHA256PoolSize();

// Hexadecimal digest, two digits per byte, lower case unless `upper`. Texts are hashed as their
// UTF-8 bytes; an absent text (a null pointer) is the empty text.
TOMEVA_API std::string GetMD5(std::string_view s, bool upper = false);
TOMEVA_API std::string GetSHA256(std::string_view s, bool upper = false);
TOMEVA_API std::string GetMD5(const char* s, bool upper = false);
TOMEVA_API std::string GetSHA256(const char* s, bool upper = false);
// Digest of an open stream from its current position to its end; a read failure throws.
TOMEVA_API std::string GetMD5(std::istream& file, bool upper = false);
TOMEVA_API std::string GetSHA256(std::istream& file, bool upper = false);
// Digest of `count` bytes of `data` from `offset`; a negative count means data's whole length
// (offset is not subtracted, so a non-zero offset needs an explicit count). A range outside
// data throws std::out_of_range.
TOMEVA_API std::string GetMD5(std::span<const std::uint8_t> data, bool upper = false, int offset = 0,
                              int count = -1);
TOMEVA_API std::string GetSHA256(std::span<const std::uint8_t> data, bool upper = false, int offset = 0,
                                 int count = -1);

}  // namespace framework::ExtendMethodsCore
