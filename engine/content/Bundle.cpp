#include "engine/content/Bundle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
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
struct CctxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

std::string Hex(const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) s[2 * i] = d[p[i] >> 4], s[2 * i + 1] = d[p[i] & 15];
    return s;
}

// SHA-256 as lower-case hex, fed in pieces.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const char* p, std::size_t n) { EVP_DigestUpdate(ctx_, p, n); }
    std::string HexDigest() {
        unsigned char d[32];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx_, d, &len);
        return Hex(d, len);
    }

private:
    EVP_MD_CTX* ctx_;
};

// Decompresses chunk by chunk into `out`, which is sized to the expected raw size up front.
// zstd checks a frame's content checksum itself when the frame carries one; the unpacker notes
// every frame that does not, so that the caller checks those bytes another way.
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
            fed_ += n;
            return true;
        }
        ZSTD_inBuffer in{data, n, 0};
        while (in.pos < in.size) {
            if (headerPending_) ReadFrameHeader(data, n);
            ZSTD_outBuffer o{out_->data(), out_->size(), produced_};
            std::size_t r = ZSTD_decompressStream(dctx_.get(), &o, &in);
            if (ZSTD_isError(r)) return Fail(std::string("corrupt compressed data: ") + ZSTD_getErrorName(r), error);
            if (o.pos == produced_ && o.pos == o.size && in.pos < in.size)
                return Fail("decompresses to more than its catalog size", error);
            produced_ = o.pos;
            lastHint_ = r;
            if (r == 0) {  // a frame ended; another may follow
                headerPending_ = true;
                headerAt_ = fed_ + in.pos;
                header_.clear();
            }
        }
        fed_ += n;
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
    std::uint64_t BytesFed() const { return fed_; }
    // True when every byte that came out was checked by a frame checksum.
    bool SelfChecked() const { return info_.compression == Compression::Zstd && headerSeen_ && !unchecked_; }

private:
    static bool Fail(std::string why, std::string* error) {
        if (error) *error = std::move(why);
        return false;
    }
    // Collects the first bytes of the frame that starts at headerAt_ (it may span chunks) and
    // reads its checksum flag: bit 2 of the descriptor byte after the 4-byte magic number.
    void ReadFrameHeader(const char* data, std::size_t n) {
        constexpr std::size_t kNeed = 5;
        const std::uint64_t from = headerAt_ + header_.size();
        if (from < fed_ || from >= fed_ + n) return;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kNeed - header_.size(), fed_ + n - from));
        header_.append(data + (from - fed_), take);
        if (header_.size() < kNeed) return;
        headerPending_ = false;
        headerSeen_ = true;
        const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(header_[i])); };
        const std::uint32_t magic = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        if ((magic & 0xFFFFFFF0u) == ZSTD_MAGIC_SKIPPABLE_START) return;  // no content of its own
        if (magic != ZSTD_MAGICNUMBER || !(byte(4) & 0x04)) unchecked_ = true;
    }

    const BundleInfo& info_;
    std::string* out_;
    std::unique_ptr<ZSTD_DCtx, DctxFree> dctx_;
    std::size_t produced_ = 0;
    std::size_t lastHint_ = 1;
    std::uint64_t fed_ = 0;       // input bytes taken before the current chunk
    bool headerPending_ = true;   // the next frame's header is still being read
    std::uint64_t headerAt_ = 0;  // where that frame starts in the input
    std::string header_;
    bool headerSeen_ = false;     // the first frame's header was read
    bool unchecked_ = false;      // some frame carries no checksum
};

// Opens a cached bundle file that has its catalog size; -1 with the reason otherwise.
int OpenCachedBundle(const std::string& path, const BundleInfo& info, std::string* error) {
    // Non-blocking, so that a pipe put where the bundle belongs is refused instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error) *error = "cannot open the cached bundle: " + std::string(std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = "the cached bundle is not a regular file";
        return -1;
    }
    if (static_cast<std::uint64_t>(st.st_size) != info.size) {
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
    Sha256 sha;
    std::unique_ptr<char[]> buf(new char[1 << 16]);
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf.get(), 1 << 16, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        sha.Update(buf.get(), static_cast<std::size_t>(n));
        at += n;
    }
    return sha.HexDigest() == hash;
}

}  // namespace

std::string PackBundle(std::string_view raw, Compression* compression, int level) {
    std::string packed(ZSTD_compressBound(raw.size()), '\0');
    // The frame carries a checksum of its content, so every load of the bundle checks it.
    std::unique_ptr<ZSTD_CCtx, CctxFree> cctx(ZSTD_createCCtx());
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    std::size_t n = ZSTD_compress2(cctx.get(), packed.data(), packed.size(), raw.data(), raw.size());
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
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    // Non-blocking, so that a pipe put where the bundle belongs is refused instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail("cannot open the cached bundle: " + std::string(std::strerror(errno)));
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("the cached bundle is not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) != info.size) {
        ::close(fd);
        return fail("cached bundle has " + std::to_string(st.st_size) + " bytes, the catalog says " + std::to_string(info.size));
    }
    // Stored bytes have no checksum of their own, so their SHA-256 is checked as they are read.
    // Compressed ones rely on zstd's frame checksum; a frame without one (a bundle packed before
    // frames carried it) falls back to the SHA-256 as well.
    std::unique_ptr<Sha256> sha;
    Unpacker u(info, out);
    static thread_local std::unique_ptr<char[]> buf(new char[1 << 16]);
    auto readAll = [&](const std::function<bool(std::size_t)>& take) {
        for (;;) {
            ssize_t n = ::read(fd, buf.get(), 1 << 16);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail("cannot read the cached bundle: " + std::string(std::strerror(errno)));
            if (n == 0) return true;
            if (!take(static_cast<std::size_t>(n))) return false;
        }
    };
    bool ok = readAll([&](std::size_t n) {
        if (!u.Feed(buf.get(), n, error)) return false;
        // The first chunk holds the first frame's header, which says whether it has a checksum.
        if (!sha && (checkHash || !u.SelfChecked()) && u.BytesFed() == n) sha = std::make_unique<Sha256>();
        if (sha) sha->Update(buf.get(), n);
        return true;
    });
    ok = ok && u.Finish(error);
    if (ok && !sha && !u.SelfChecked()) {
        // A later frame without a checksum: hash the whole file after all.
        sha = std::make_unique<Sha256>();
        ok = (::lseek(fd, 0, SEEK_SET) == 0 || fail("cannot read the cached bundle again")) && readAll([&](std::size_t n) {
            sha->Update(buf.get(), n);
            return true;
        });
    }
    ::close(fd);
    if (!ok) return false;
    if (sha && sha->HexDigest() != info.hash) return fail("cached bundle does not match its SHA-256");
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
