#include "framework/util/ExtendMethodsCore_Hash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <istream>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace framework::ExtendMethodsCore {

namespace {

// Fetched once: an explicit fetch spares OpenSSL 3 the implicit lookup on every digest init.
const EVP_MD* FetchDigest(const char* name) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) throw std::runtime_error(std::string("digest not available: ") + name);
    return md;
}

const EVP_MD* Md5Digest() {
    static const EVP_MD* md = FetchDigest("MD5");
    return md;
}

const EVP_MD* Sha256Digest() {
    static const EVP_MD* md = FetchDigest("SHA256");
    return md;
}

constexpr std::size_t kStreamChunk = 64 * 1024;

}  // namespace

struct HashProvider::Impl {
    const EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = nullptr;
    std::size_t size = 0;
    std::vector<char> buffer;  // stream reads, allocated on first use

    ~Impl() { EVP_MD_CTX_free(ctx); }

    void Begin() {
        if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1) throw std::runtime_error("digest init failed");
    }
    void Feed(const void* data, std::size_t n) {
        if (n != 0 && EVP_DigestUpdate(ctx, data, n) != 1) throw std::runtime_error("digest update failed");
    }
    void End(std::uint8_t* out) {
        unsigned int written = 0;
        if (EVP_DigestFinal_ex(ctx, out, &written) != 1 || written != size)
            throw std::runtime_error("digest final failed");
    }
};

HashProvider::HashProvider(Algorithm algorithm) : impl_(std::make_unique<Impl>()) {
    impl_->md = algorithm == Algorithm::MD5 ? Md5Digest() : Sha256Digest();
    impl_->size = static_cast<std::size_t>(EVP_MD_get_size(impl_->md));
    impl_->ctx = EVP_MD_CTX_new();
    if (!impl_->ctx) throw std::bad_alloc();
}

HashProvider::~HashProvider() = default;

std::size_t HashProvider::HashSize() const { return impl_->size; }

void HashProvider::ComputeHash(std::span<const std::uint8_t> data, std::uint8_t* out) {
    impl_->Begin();
    impl_->Feed(data.data(), data.size());
    impl_->End(out);
}

void HashProvider::ComputeHash(std::istream& stream, std::uint8_t* out) {
    if (stream.fail()) throw std::ios_base::failure("hash: the stream is not readable");
    // Reading to the end always sets failbit; a caller's exception mask (the usual
    // `exceptions(failbit | badbit)` before open) must not turn that into an error. The mask is
    // put back on every way out.
    struct MaskScope {
        std::istream& s;
        std::ios_base::iostate mask;
        ~MaskScope() {
            if (s.rdstate() & mask) s.clear(s.rdstate() & ~mask);  // restoring must not throw here
            s.exceptions(mask);
        }
    } maskScope{stream, stream.exceptions()};
    stream.exceptions(std::ios_base::goodbit);
    impl_->Begin();
    impl_->buffer.resize(kStreamChunk);
    while (stream) {
        stream.read(impl_->buffer.data(), static_cast<std::streamsize>(impl_->buffer.size()));
        impl_->Feed(impl_->buffer.data(), static_cast<std::size_t>(stream.gcount()));
    }
    if (stream.bad()) throw std::ios_base::failure("hash: reading the stream failed");
    // Reaching the end set failbit as well; leave the stream at its end but usable (seekable).
    stream.clear(std::ios_base::eofbit);
    impl_->End(out);
}

MD5Provider::MD5Provider() : HashProvider(Algorithm::MD5) {}
SHA256Provider::SHA256Provider() : HashProvider(Algorithm::SHA256) {}

namespace {

// The pool's lock. Its critical section is one push or pop, a few nanoseconds, so a waiter spins
// briefly instead of sleeping in the kernel: with a plain mutex, eight threads hashing small
// buffers spent more time in futex hand-offs than in the digests.
class SpinGuard {
public:
    void lock() {
        for (int spins = 0; flag_.exchange(true, std::memory_order_acquire); ++spins) {
            while (flag_.load(std::memory_order_relaxed)) {
                if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                } else {
                    std::this_thread::yield();
                }
            }
        }
    }
    void unlock() { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

// A stack of idle objects behind its own lock. The lock covers one push or pop only; the digest
// runs outside it on an object that belongs to one caller.
template <class P>
struct alignas(64) ProviderPool {
    SpinGuard guard;
    std::vector<std::unique_ptr<P>> stack;

    std::unique_ptr<P> Take() {
        {
            std::lock_guard lock(guard);
            while (!stack.empty()) {
                std::unique_ptr<P> top = std::move(stack.back());
                stack.pop_back();
                if (top) return top;
            }
        }
        return std::make_unique<P>();  // created outside the lock: creation is the costly part
    }
    void Back(std::unique_ptr<P> provider) {
        if (!provider) return;
        std::lock_guard lock(guard);
        stack.push_back(std::move(provider));
    }
    std::size_t Size() {
        std::lock_guard lock(guard);
        return stack.size();
    }
};

ProviderPool<MD5Provider>& m_md5ProviderPool() {
    static ProviderPool<MD5Provider> pool;
    return pool;
}

ProviderPool<SHA256Provider>& m_sha256ProviderPool() {
    static ProviderPool<SHA256Provider> pool;
    return pool;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t n, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out(n * 2, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

// One digest through the pool. If the digest throws, the object is dropped with the exception
// instead of going back, so a half-used context is never reused.
template <class P, class Input>
std::string Digest(ProviderPool<P>& pool, Input&& input, bool upper) {
    std::unique_ptr<P> provider = pool.Take();
    std::uint8_t out[EVP_MAX_MD_SIZE];
    provider->ComputeHash(std::forward<Input>(input), out);
    std::size_t n = provider->HashSize();
    pool.Back(std::move(provider));
    return ToHex(out, n, upper);
}

std::span<const std::uint8_t> AsBytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::span<const std::uint8_t> Range(std::span<const std::uint8_t> data, int offset, int count) {
    // A negative count is the whole length, also for data longer than an int can count.
    std::size_t n = count < 0 ? data.size() : static_cast<std::size_t>(count);
    if (offset < 0 || static_cast<std::size_t>(offset) > data.size() || n > data.size() - static_cast<std::size_t>(offset))
        throw std::out_of_range("hash: offset " + std::to_string(offset) + " and count " + std::to_string(n) +
                                " lie outside data of length " + std::to_string(data.size()));
    return data.subspan(static_cast<std::size_t>(offset), n);
}

}  // namespace

std::unique_ptr<MD5Provider> GetMD5Provider() { return m_md5ProviderPool().Take(); }
std::unique_ptr<SHA256Provider> GetSHA256Provider() { return m_sha256ProviderPool().Take(); }
void BackProvider(std::unique_ptr<MD5Provider> provider) { m_md5ProviderPool().Back(std::move(provider)); }
void BackProvider(std::unique_ptr<SHA256Provider> provider) { m_sha256ProviderPool().Back(std::move(provider)); }
std::size_t GetMD5PoolSize() { return m_md5ProviderPool().Size(); }
std::size_t GetSHA256PoolSize() { return m_sha256ProviderPool().Size(); }

std::string GetMD5(std::string_view s, bool upper) { return Digest(m_md5ProviderPool(), AsBytes(s), upper); }
std::string GetSHA256(std::string_view s, bool upper) {
    return Digest(m_sha256ProviderPool(), AsBytes(s), upper);
}
std::string GetMD5(const char* s, bool upper) { return GetMD5(std::string_view(s ? s : ""), upper); }
std::string GetSHA256(const char* s, bool upper) { return GetSHA256(std::string_view(s ? s : ""), upper); }

std::string GetMD5(std::istream& file, bool upper) { return Digest(m_md5ProviderPool(), file, upper); }
std::string GetSHA256(std::istream& file, bool upper) { return Digest(m_sha256ProviderPool(), file, upper); }

std::string GetMD5(std::span<const std::uint8_t> data, bool upper, int offset, int count) {
    return Digest(m_md5ProviderPool(), Range(data, offset, count), upper);
}
std::string GetSHA256(std::span<const std::uint8_t> data, bool upper, int offset, int count) {
    return Digest(m_sha256ProviderPool(), Range(data, offset, count), upper);
}

}  // namespace framework::ExtendMethodsCore
