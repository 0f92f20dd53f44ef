#include "engine/content/Bundle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <zstd.h>

#include "engine/content/Signing.h"

namespace engine::content {

namespace {

struct DctxFree {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string Hex(const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) s[2 * i] = d[p[i] >> 4], s[2 * i + 1] = d[p[i] & 15];
    return s;
}

// Decompresses chunk by chunk into `out`, which is sized to the expected raw size up front.
class Unpacker {
public:
    Unpacker(const BundleInfo& info, std::string* out) : info_(info), out_(out) {
        out_->clear();
        if (info.compression == Compression::Zstd) {
            dctx_.reset(ZSTD_createDCtx());
            out_->resize(info.rawSize);
        } else {
            out_->reserve(info.rawSize);
        }
    }
    bool Feed(const char* data, std::size_t n, std::string* error) {
        if (info_.compression == Compression::None) {
            out_->append(data, n);
            return true;
        }
        ZSTD_inBuffer in{data, n, 0};
        while (in.pos < in.size) {
            ZSTD_outBuffer o{out_->data(), out_->size(), produced_};
            std::size_t r = ZSTD_decompressStream(dctx_.get(), &o, &in);
            if (ZSTD_isError(r)) return Fail(std::string("corrupt compressed data: ") + ZSTD_getErrorName(r), error);
            if (o.pos == produced_ && o.pos == o.size && in.pos < in.size)
                return Fail("decompresses to more than its catalog size", error);
            produced_ = o.pos;
            lastHint_ = r;
        }
        return true;
    }
    bool Finish(std::string* error) {
        if (info_.compression == Compression::Zstd) {
            if (lastHint_ != 0) return Fail("compressed data ends early", error);
            out_->resize(produced_);
        }
        if (out_->size() != info_.rawSize) return Fail("decompresses to " + std::to_string(out_->size()) + " bytes, not " + std::to_string(info_.rawSize), error);
        return true;
    }

private:
    static bool Fail(std::string why, std::string* error) {
        if (error) *error = std::move(why);
        return false;
    }
    const BundleInfo& info_;
    std::string* out_;
    std::unique_ptr<ZSTD_DCtx, DctxFree> dctx_;
    std::size_t produced_ = 0;
    std::size_t lastHint_ = 1;
};

// Opens a cached bundle file that has its catalog size; -1 with the reason otherwise.
int OpenCachedBundle(const std::string& path, const BundleInfo& info, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = "cannot open the cached bundle: " + std::string(std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != info.size) {
        ::close(fd);
        if (error) *error = "cached bundle has " + std::to_string(st.st_size) + " bytes, the catalog says " + std::to_string(info.size);
        return -1;
    }
    return fd;
}

// A zstd frame that ends in a checksum of its content: the magic number, then bit 2 of the frame
// header descriptor.
bool HasFrameChecksum(std::string_view frame) {
    static constexpr unsigned char kMagic[4] = {0x28, 0xb5, 0x2f, 0xfd};
    return frame.size() > 4 && std::memcmp(frame.data(), kMagic, 4) == 0 && (static_cast<unsigned char>(frame[4]) & 0x04) != 0;
}

// SHA-256 of a whole open file, read from its start.
bool FileHashIs(int fd, const std::string& hash) {
    std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
    EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
    std::unique_ptr<char[]> buf(new char[1 << 16]);
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf.get(), 1 << 16, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        EVP_DigestUpdate(md.get(), buf.get(), static_cast<std::size_t>(n));
        at += n;
    }
    unsigned char d[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(md.get(), d, &len);
    return Hex(d, len) == hash;
}

}  // namespace

std::string PackBundle(std::string_view raw, Compression* compression, int level) {
    std::string packed(ZSTD_compressBound(raw.size()), '\0');
    std::size_t n = ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), level);
    if (!ZSTD_isError(n) && n < raw.size()) {
        packed.resize(n);
        *compression = Compression::Zstd;
        return packed;
    }
    *compression = Compression::None;
    return std::string(raw);
}

bool UnpackBundle(std::string_view stored, const BundleInfo& info, std::string* out, std::string* error) {
    Unpacker u(info, out);
    return u.Feed(stored.data(), stored.size(), error) && u.Finish(error);
}

bool ReadBundle(const std::string& path, const BundleInfo& info, bool checkHash, std::string* out, std::string* error) {
    const int fd = OpenCachedBundle(path, info, error);
    if (fd < 0) return false;
    std::unique_ptr<EVP_MD_CTX, MdFree> md;
    if (checkHash) {
        md.reset(EVP_MD_CTX_new());
        EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
    }
    Unpacker u(info, out);
    static thread_local std::unique_ptr<char[]> buf(new char[1 << 16]);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf.get(), 1 << 16);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = "cannot read the cached bundle: " + std::string(std::strerror(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        if (md) EVP_DigestUpdate(md.get(), buf.get(), static_cast<std::size_t>(n));
        if (!u.Feed(buf.get(), static_cast<std::size_t>(n), error)) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok || !u.Finish(error)) return false;
    if (md) {
        unsigned char d[32];
        unsigned int len = 0;
        EVP_DigestFinal_ex(md.get(), d, &len);
        if (Hex(d, len) != info.hash) {
            if (error) *error = "cached bundle does not match its SHA-256";
            return false;
        }
    }
    return true;
}

bool ReadBundleItem(const std::string& path, const BundleInfo& bundle, const PackedRange& item, bool checkHash,
                    std::string* out, std::string* error) {
    const int fd = OpenCachedBundle(path, bundle, error);
    if (fd < 0) return false;
    std::string stored(item.length, '\0');
    std::uint64_t got = 0;
    while (got < item.length) {
        ssize_t n = ::pread(fd, stored.data() + got, item.length - got, static_cast<off_t>(item.offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    const bool framed = bundle.compression == Compression::Zstd && HasFrameChecksum(stored);
    const bool hashOk = !checkHash || framed || FileHashIs(fd, bundle.hash);
    ::close(fd);
    if (got != item.length) {
        if (error) *error = "cannot read the item's bytes from the cached bundle";
        return false;
    }
    if (!hashOk) {
        if (error) *error = "cached bundle does not match its SHA-256";
        return false;
    }
    BundleInfo part;
    part.size = item.length;
    part.rawSize = item.rawSize;
    part.compression = bundle.compression;
    return UnpackBundle(stored, part, out, error);
}

}  // namespace engine::content
