/*
 * Turns raw bytes into the stored form of an item and checks a stored form against its source.
 * CompressFrame compresses fast first and falls back to the raw bytes where that gains nothing;
 * FrameHolds unpacks and compares, for a caller that wants to know whether stored bytes still
 * match. Their zstd contexts are kept per thread, so calls on different threads share no state.
 */
#include "apps/tomeva-content/FrameCompressor.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include <zstd.h>

namespace tomeva::content {

using engine::content::Compression;

namespace {

struct CctxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DctxFree {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

constexpr int kProbeLevel = 1;

// One context per thread, kept: making a level-19 context for each of thousands of small files
// costs more than compressing them.
std::string Compress(std::string_view raw, int level) {
    static thread_local std::unique_ptr<ZSTD_CCtx, CctxFree> cctx(ZSTD_createCCtx());
    // The context still has the level and flags of the call before, so both are cleared and set
    // anew.
    ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    // The bound is zstd's worst case, so data that grows under compression still fits.
    std::string out(ZSTD_compressBound(raw.size()), '\0');
    const std::size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), raw.data(), raw.size());
    if (ZSTD_isError(n)) throw std::runtime_error(std::string("zstd cannot compress: ") + ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

}  // namespace

Frame CompressFrame(std::string_view raw, int level, bool alwaysFramed) {
    Frame f;
    std::string probe = Compress(raw, level < kProbeLevel ? level : kProbeLevel);
    // Equal size counts as no gain. Empty input ends here too: its frame has a header, so it is
    // larger than 0 bytes.
    if (probe.size() >= raw.size()) {
        if (alwaysFramed) f.bytes = std::move(probe), f.compression = Compression::Zstd;
        else f.bytes = std::string(raw);
        return f;
    }
    f.compression = Compression::Zstd;
    f.bytes = level == kProbeLevel ? std::move(probe) : Compress(raw, level);
    if (f.bytes.size() >= raw.size() && !alwaysFramed) f.bytes = std::string(raw), f.compression = Compression::None;
    return f;
}

bool FrameHolds(std::string_view frame, Compression compression, std::string_view raw) {
    if (compression == Compression::None) return frame == raw;
    // Bytes after the frame make the sizes differ, and a zstd error code does not match the size
    // either.
    if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) return false;
    // Checked before unpacking, so the buffer below has exactly the size the frame declares.
    if (ZSTD_getFrameContentSize(frame.data(), frame.size()) != raw.size()) return false;
    static thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
    std::string out(raw.size(), '\0');
    const std::size_t n = ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), frame.data(), frame.size());
    return !ZSTD_isError(n) && n == raw.size() && std::memcmp(out.data(), raw.data(), n) == 0;
}

}  // namespace tomeva::content
