/*
 * Makes and applies zstd frames that rebuild one byte string from an older one, and reads unpacked
 * bundles back from disk. MakePatch and PatchDecoder derive the window from the same old-plus-new
 * size, so a frame made by the first fits the limit set by the second. ApplyPatchFile streams
 * through a decoder, a SHA-256 digest and the output file, and reports faults in its error string.
 * PatchWorker runs such work on a thread of its own; thread and owner meet in Shared, where the
 * outcome is written first, then `done` is stored, then a resume is posted to the main thread.
 */
#include "engine/content/Patch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include <zstd.h>

#include "engine/net/WebRequest.h"

namespace engine::content {

namespace {

struct CctxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DctxFree {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The window that covers the reference and the new bytes, as a power of two.
int WindowLogFor(std::uint64_t span) {
    // Finds the smallest power of two that holds the span: for 1500 bytes, 1024 is too small and
    // 2048 is not, so the result is 11. Growth stops at 30, which is exactly kMaxPatchSpan, the
    // most that the callers let through.
    int log = 10;  // zstd's smallest window
    while (log < 30 && (std::uint64_t(1) << log) < span) ++log;
    return log;
}

void Check(std::size_t r, const char* what) {
    if (ZSTD_isError(r)) throw std::runtime_error(std::string("zstd: ") + what + ": " + ZSTD_getErrorName(r));
}

std::string Hex(const unsigned char* p, unsigned n) {
    static const char* d = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (unsigned i = 0; i < n; ++i) s[2 * i] = d[p[i] >> 4], s[2 * i + 1] = d[p[i] & 15];
    return s;
}

// A decoder set up for patches against `oldRaw`: its window may reach as far as the reference
// needs and no further than kMaxPatchSpan.
std::unique_ptr<ZSTD_DCtx, DctxFree> PatchDecoder(std::string_view oldRaw, std::uint64_t rawSize, std::string* error) {
    if (oldRaw.size() + rawSize > kMaxPatchSpan) {
        *error = "the patch spans more than " + std::to_string(kMaxPatchSpan) + " bytes";
        return nullptr;
    }
    std::unique_ptr<ZSTD_DCtx, DctxFree> d(ZSTD_createDCtx());
    // The decoder refuses a frame whose window is above its limit, and zstd's default limit is too
    // low for a large reference, so it is set to what this patch's span needs.
    std::size_t r = ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, WindowLogFor(oldRaw.size() + rawSize));
    // The prefix is referenced and not copied, so the bytes of `oldRaw` must stay in place until
    // the frame is decoded. It serves for one frame only.
    if (!ZSTD_isError(r)) r = ZSTD_DCtx_refPrefix(d.get(), oldRaw.data(), oldRaw.size());
    if (ZSTD_isError(r)) {
        *error = std::string("cannot set up the patch decoder: ") + ZSTD_getErrorName(r);
        return nullptr;
    }
    return d;
}

}  // namespace

std::string MakePatch(std::string_view oldRaw, std::string_view newRaw, int level) {
    const std::uint64_t span = oldRaw.size() + newRaw.size();
    if (span > kMaxPatchSpan) throw std::runtime_error("a patch cannot span more than 1 GiB");
    std::unique_ptr<ZSTD_CCtx, CctxFree> c(ZSTD_createCCtx());
    Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level), "level");
    Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_enableLongDistanceMatching, 1), "long-distance matching");
    Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, WindowLogFor(span)), "window");
    Check(ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1), "checksum");
    Check(ZSTD_CCtx_setPledgedSrcSize(c.get(), newRaw.size()), "size");
    Check(ZSTD_CCtx_refPrefix(c.get(), oldRaw.data(), oldRaw.size()), "reference");
    // The worst-case size, so the single compress call cannot run out of room; the string is cut
    // to the real length afterwards.
    std::string out(ZSTD_compressBound(newRaw.size()), '\0');
    const std::size_t n = ZSTD_compress2(c.get(), out.data(), out.size(), newRaw.data(), newRaw.size());
    Check(n, "compress");
    out.resize(n);
    return out;
}

bool ApplyPatch(std::string_view patch, std::string_view oldRaw, std::uint64_t rawSize, std::string* out, std::string* error) {
    auto d = PatchDecoder(oldRaw, rawSize, error);
    if (!d) return false;
    out->assign(rawSize, '\0');
    ZSTD_inBuffer in{patch.data(), patch.size(), 0};
    ZSTD_outBuffer o{out->data(), out->size(), 0};
    // Stays 1 when the patch is empty and the loop never runs, so that case is reported as ending
    // early. zstd returns 0 once a frame is complete and flushed.
    std::size_t r = 1;
    while (in.pos < in.size) {
        const std::size_t before = o.pos, read = in.pos;
        r = ZSTD_decompressStream(d.get(), &o, &in);
        if (ZSTD_isError(r)) return *error = std::string("corrupt patch: ") + ZSTD_getErrorName(r), false;
        // Neither side moved: the output is full while input is left, so the frame holds more than
        // `rawSize` bytes. Without this test the loop could spin.
        if (o.pos == before && in.pos == read) return *error = "the patch makes more than " + std::to_string(rawSize) + " bytes", false;
    }
    if (r != 0) return *error = "the patch ends early", false;
    if (o.pos != rawSize) return *error = "the patch makes " + std::to_string(o.pos) + " bytes, not " + std::to_string(rawSize), false;
    return true;
}

namespace {

std::mutex& HookMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::function<void(const std::string&)>& BeforeApplyHook() {
    static auto* hook = new std::function<void(const std::string&)>;
    return *hook;
}

}  // namespace

void SetBeforePatchApply(std::function<void(const std::string& outPath)> hook) {
    std::lock_guard lock(HookMutex());
    BeforeApplyHook() = std::move(hook);
}

bool ApplyPatchFile(const std::string& patchPath, std::string_view oldRaw, std::uint64_t rawSize, const std::string& rawHash,
                    const std::string& outPath, std::string* error, const std::atomic<bool>* stop) {
    std::function<void(const std::string&)> hook;
    {
        // The hook is copied under the lock and called outside it, so a hook that blocks does not
        // hold up SetBeforePatchApply or another apply.
        std::lock_guard lock(HookMutex());
        hook = BeforeApplyHook();
    }
    if (hook) hook(outPath);
    auto fail = [&](std::string why) {
        *error = std::move(why);
        std::remove(outPath.c_str());
        return false;
    };
    auto d = PatchDecoder(oldRaw, rawSize, error);
    if (!d) return false;
    int in = ::open(patchPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail("cannot open the patch: " + std::string(std::strerror(errno)));
    int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) {
        ::close(in);
        return fail("cannot write the patched bundle: " + std::string(std::strerror(errno)));
    }
    std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
    EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
    const std::size_t inSize = ZSTD_DStreamInSize(), outSize = ZSTD_DStreamOutSize();
    std::unique_ptr<char[]> inBuf(new char[inSize]), outBuf(new char[outSize]);
    std::uint64_t produced = 0;
    // zstd's last answer, where 0 means that the frame is complete. Starting at 1 sends an empty
    // patch file into the drain loop once, where it yields nothing and is reported as ending
    // early.
    std::size_t hint = 1;
    std::string why;
    for (bool end = false; !end && why.empty();) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            why = "the apply was stopped";
            break;
        }
        ssize_t n = ::read(in, inBuf.get(), inSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why = "cannot read the patch: " + std::string(std::strerror(errno));
        // A read of 0 is the end of the file. A read error ends the loop too, with `why` already
        // set, so the drain below is skipped.
        end = n <= 0;
        ZSTD_inBuffer ib{inBuf.get(), n > 0 ? static_cast<std::size_t>(n) : 0, 0};
        // Drain all output of this input (and, at the end, whatever the decoder still holds).
        while (why.empty() && (ib.pos < ib.size || (end && hint != 0))) {
            ZSTD_outBuffer ob{outBuf.get(), outSize, 0};
            hint = ZSTD_decompressStream(d.get(), &ob, &ib);
            if (ZSTD_isError(hint)) {
                why = std::string("corrupt patch: ") + ZSTD_getErrorName(hint);
                break;
            }
            // Tested before the bytes are hashed or written, so the file does not grow beyond
            // `rawSize`: with 100 expected and 90 written, a block of 20 stops the apply at 90,
            // and fail() then removes the file.
            if (produced + ob.pos > rawSize) {
                why = "the patch makes more than " + std::to_string(rawSize) + " bytes";
                break;
            }
            EVP_DigestUpdate(md.get(), outBuf.get(), ob.pos);
            for (std::size_t w = 0; w < ob.pos && why.empty();) {
                ssize_t k = ::write(outFd, outBuf.get() + w, ob.pos - w);
                if (k < 0 && errno == EINTR) continue;
                if (k < 0) why = "cannot write the patched bundle: " + std::string(std::strerror(errno));
                else w += static_cast<std::size_t>(k);
            }
            produced += ob.pos;
            if (end && ob.pos == 0 && hint != 0) why = "the patch ends early";
        }
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts too, unless an
    // earlier reason is already known.
    if (::close(outFd) != 0 && why.empty()) why = "cannot write the patched bundle: " + std::string(std::strerror(errno));
    if (!why.empty()) return fail(why);
    if (produced != rawSize) return fail("the patch makes " + std::to_string(produced) + " bytes, not " + std::to_string(rawSize));
    unsigned char digest[32];
    unsigned len = 0;
    EVP_DigestFinal_ex(md.get(), digest, &len);
    if (Hex(digest, len) != rawHash) return fail("the patched bundle does not match its SHA-256");
    return true;
}

bool ReadRawForm(const std::string& path, const BundleInfo& bundle, std::uint64_t rawOffset, const PackedRange* range,
                 std::string* out, std::string* error) {
    const std::uint64_t from = range ? rawOffset : 0, length = range ? range->rawSize : bundle.rawSize;
    // Written as a subtraction so that a huge offset or length cannot wrap round: of 100 bytes,
    // offset 80 with length 30 fails, as 30 is more than the 20 left. The first test keeps the
    // subtraction from going below zero.
    if (from > bundle.rawSize || length > bundle.rawSize - from) return *error = "the item lies outside its unpacked bundle", false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return *error = "cannot open the cached unpacked bundle: " + std::string(std::strerror(errno)), false;
    // The whole file is hashed in blocks; only the asked-for bytes are kept.
    std::unique_ptr<EVP_MD_CTX, MdFree> md(EVP_MD_CTX_new());
    EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
    std::string kept;
    kept.reserve(length);
    constexpr std::size_t kBlock = 1 << 16;
    std::unique_ptr<char[]> buf(new char[kBlock]);
    std::uint64_t at = 0;
    bool readError = false;
    for (;;) {
        ssize_t n = ::read(fd, buf.get(), kBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = true;
        if (n <= 0) break;
        const std::uint64_t end = at + static_cast<std::uint64_t>(n);
        if (end > bundle.rawSize) break;  // longer than it should be
        EVP_DigestUpdate(md.get(), buf.get(), static_cast<std::size_t>(n));
        // The overlap of this block with the wanted range. For 10000 bytes from 70000 and full
        // blocks, the first block ends at 65536, so `lo` is past `hi` and nothing is kept; the
        // second gives 70000 to 80000, copied from 4464 bytes into the buffer.
        const std::uint64_t lo = std::max(at, from), hi = std::min(end, from + length);
        if (lo < hi) kept.append(buf.get() + (lo - at), static_cast<std::size_t>(hi - lo));
        at = end;
    }
    ::close(fd);
    if (readError) return *error = "cannot read the cached unpacked bundle", false;
    if (at != bundle.rawSize || kept.size() != length)
        return *error = "the cached unpacked bundle does not have " + std::to_string(bundle.rawSize) + " bytes", false;
    unsigned char digest[32];
    unsigned len = 0;
    EVP_DigestFinal_ex(md.get(), digest, &len);
    if (Hex(digest, len) != bundle.rawHash) return *error = "the cached unpacked bundle does not match its SHA-256", false;
    *out = std::move(kept);
    return true;
}

struct PatchWorker::Shared {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::string outcome;              // written by the worker before `done`
    std::exception_ptr thrown;        // likewise
    std::coroutine_handle<> waiting;  // the routine awaiting it; main thread only
};

namespace {

// Every live worker, so that a reset or the process's exit can stop them. Never destroyed: the
// exit handler runs among static destructors.
struct WorkerList {
    std::mutex mutex;
    std::vector<PatchWorker*> live;
};
WorkerList& Workers() {
    static auto* list = new WorkerList;
    return *list;
}

}  // namespace

PatchWorker::PatchWorker(Work work) : shared_(std::make_shared<Shared>()) {
    {
        std::lock_guard lock(Workers().mutex);
        Workers().live.push_back(this);
    }
    // Registered after OpenSSL's and zstd's first use, so it runs before their clean-up.
    static const bool stopsAtExit = (std::atexit([] { StopAll(); }), true);
    (void)stopsAtExit;
    thread_ = std::thread([s = shared_, work = std::move(work)] {
        try {
            s->outcome = work(s->stop);
        } catch (...) {
            // An exception leaving the thread function would end the process, so it is kept for
            // Outcome to rethrow on the owner's side.
            s->thrown = std::current_exception();
        }
        // Release here pairs with the acquire loads in Done and await_ready: whoever sees `done`
        // as true also sees `outcome` or `thrown` complete.
        s->done.store(true, std::memory_order_release);
        // The awaiting routine resumes on the main thread; a worker whose owner is gone (or that
        // was stopped and joined) finds nobody waiting.
        net::WebRequest::RunOnMainThread([weak = std::weak_ptr<Shared>(s)] {
            auto shared = weak.lock();
            if (!shared || !shared->waiting) return;
            // Cleared before resuming, since the routine may await again or destroy the worker
            // while it runs; the local `shared` keeps the state alive until resume returns.
            std::exchange(shared->waiting, {}).resume();
        });
    });
}

PatchWorker::~PatchWorker() {
    {
        std::lock_guard lock(Workers().mutex);
        std::erase(Workers().live, this);
    }
    // A resume may still be posted for this worker; with no handle left it does nothing.
    shared_->waiting = {};
    Stop();
}

bool PatchWorker::Done() const { return shared_->done.load(std::memory_order_acquire); }

std::string PatchWorker::Outcome() const {
    // Not empty, so a caller that asks too early reads a failure and not a success.
    if (!Done()) return "the apply has not ended";
    if (shared_->thrown) std::rethrow_exception(shared_->thrown);
    return shared_->outcome;
}

void PatchWorker::Stop() {
    shared_->stop.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

void PatchWorker::StopAll() {
    // The workers never take this lock, so joining under it cannot deadlock.
    std::lock_guard lock(Workers().mutex);
    for (PatchWorker* w : Workers().live) w->Stop();
}

PatchWorker::Awaiter::~Awaiter() {
    // Runs also when a routine is destroyed while suspended; without it the posted callback would
    // resume a dead handle. The comparison leaves another awaiter's handle alone.
    if (handle_ && shared_ && shared_->waiting == handle_) shared_->waiting = {};
}

bool PatchWorker::Awaiter::await_ready() const noexcept { return shared_->done.load(std::memory_order_acquire); }

// No wake-up is lost if the work ends between await_ready and here: the resume is posted to the
// main thread, which is busy in this call, so it runs after the handle is stored.
void PatchWorker::Awaiter::await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    shared_->waiting = h;
}

std::uint64_t RawOffsetOf(const Catalog& catalog, const ItemInfo& item) {
    if (!item.packed) return 0;
    // Two packs with the same bytes share one bundle, so a place may be listed more than once.
    std::map<std::uint64_t, std::uint64_t> before;  // offset -> raw size
    for (const auto& other : catalog.items)
        if (other.bundle == item.bundle && other.packed && other.packed->offset < item.packed->offset)
            before.emplace(other.packed->offset, other.packed->rawSize);
    // Example: items at offsets 0 and 40 with raw sizes 100 and 250, the second listed twice, lie
    // before one at offset 90. The map holds one entry for 40, so the result is 350 and not 600.
    std::uint64_t at = 0;
    for (const auto& [offset, rawSize] : before) at += rawSize;
    return at;
}

}  // namespace engine::content
