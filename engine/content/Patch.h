#pragma once
// Patches between versions of a bundle: zstd frames that rebuild a bundle's unpacked bytes from
// the unpacked bytes of an older one (zstd's "patch from" mode: the old bytes are the reference
// the frame copies from, found through long-distance matching).
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "engine/Export.h"
#include "engine/content/Catalog.h"

namespace engine::content {

// The largest reference (old plus new bytes) a patch may span: the decoder's window must cover
// it. 1 GiB; bigger bundles get no patches.
inline constexpr std::uint64_t kMaxPatchSpan = std::uint64_t(1) << 30;

// A patch that turns `oldRaw` into `newRaw`. Throws std::runtime_error when zstd fails or the
// two together exceed kMaxPatchSpan.
TOMEVA_API std::string MakePatch(std::string_view oldRaw, std::string_view newRaw, int level = 19);

// Applies the patch file at `patchPath` to `oldRaw`, reading it and writing `outPath` in blocks
// (memory: the reference and two buffers), and checks that the result has `rawSize` bytes whose
// SHA-256 is `rawHash`. On any failure `outPath` is removed and the reason is in `*error`.
// `outPath` is written but not flushed or renamed; the caller places it. With `stop`, the apply
// gives up (as a failure) once it is raised; it is looked at between blocks.
TOMEVA_API bool ApplyPatchFile(const std::string& patchPath, std::string_view oldRaw, std::uint64_t rawSize,
                               const std::string& rawHash, const std::string& outPath, std::string* error,
                               const std::atomic<bool>* stop = nullptr);

// Called on the applying thread as each ApplyPatchFile begins, with its output path; empty: none.
// Tests hold an apply there to watch what else runs meanwhile.
TOMEVA_API void SetBeforePatchApply(std::function<void(const std::string& outPath)> hook);

// The apply of a downloaded patch on a worker thread of its own, so that a big patch holds no
// transfer and no frame. `co_await worker` resumes the awaiting routine on the main thread
// inside WebRequest::PollAll once the work ended; Outcome() then gives what the work returned
// (empty: it succeeded; else why not) or rethrows what it threw. The work gets a stop flag to
// look at between blocks. Stop() and the destructor raise it and join the thread, and StopAll()
// stops every worker (the content system's reset, and the process's exit), so no apply goes on
// writing into a cache that is no longer in use or runs past the end of the process. Owner's
// side: main thread only.
class TOMEVA_API PatchWorker {
public:
    using Work = std::function<std::string(const std::atomic<bool>& stop)>;
    explicit PatchWorker(Work work);
    ~PatchWorker();
    PatchWorker(const PatchWorker&) = delete;
    PatchWorker& operator=(const PatchWorker&) = delete;

    bool Done() const;
    std::string Outcome() const;  // once done
    void Stop();
    static void StopAll();

    struct Shared;
    class TOMEVA_API Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        Awaiter(Awaiter&& o) noexcept : shared_(std::move(o.shared_)) {}  // only before it suspends
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter();
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() noexcept {}

    private:
        std::shared_ptr<Shared> shared_;
        std::coroutine_handle<> handle_;
    };
    Awaiter operator co_await() const { return Awaiter(shared_); }

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// The same from and to memory (tests and benchmarks).
TOMEVA_API bool ApplyPatch(std::string_view patch, std::string_view oldRaw, std::uint64_t rawSize, std::string* out,
                           std::string* error);

// A bundle that arrived as a patch is cached unpacked, as "<hash>.raw" beside the stored
// "<hash>.bundle" form: recompressing it on the device would cost far more than the patch saved.
inline std::string RawFormName(const BundleInfo& b) { return b.hash + ".raw"; }

// Reads a bundle cached in its unpacked form: the file must have the bundle's raw size and
// SHA-256 (it has no other check, so the hash is always checked, in blocks). With `range`, only
// that item's bytes are kept: `rawOffset` from the start of the unpacked bytes. False with the
// reason.
TOMEVA_API bool ReadRawForm(const std::string& path, const BundleInfo& bundle, std::uint64_t rawOffset,
                            const PackedRange* range, std::string* out, std::string* error);

// Where an item packed with others starts in its bundle's unpacked bytes: after the items that
// lie before it in the stored file.
TOMEVA_API std::uint64_t RawOffsetOf(const Catalog& catalog, const ItemInfo& item);

}  // namespace engine::content
