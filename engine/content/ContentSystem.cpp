#include "engine/content/ContentSystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "engine/content/BackgroundHash.h"
#include "engine/content/Bundle.h"
#include "engine/content/ContentVersion.h"
#include "engine/content/Patch.h"
#include "engine/content/SceneFile.h"
#include "engine/content/Signing.h"
#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/ErrorText.h"
#include "engine/core/Log.h"
#include "engine/core/Task.h"
#include "engine/loader/Machine.h"
#include "engine/net/WebRequest.h"

namespace engine::content {

namespace fs = std::filesystem;
using net::WebRequest;

namespace {

constexpr const char* kRemoteCatalogId = "RemoteCatalog";

template <class T>
std::pair<Operation<T>, std::shared_ptr<detail::OperationState<T>>> NewOp() {
    auto s = std::make_shared<detail::OperationState<T>>();
    return {Operation<T>(s), s};
}

template <class T>
Operation<T> Done(OperationStatus status, std::optional<T> result, std::string error = {}) {
    auto [op, s] = NewOp<T>();
    s->result = std::move(result);
    s->Finish(status, std::move(error));
    return op;
}

// Marks an operation failed if its routine is taken down before it finished, so nothing that
// polls it waits for ever. Waiters are not resumed from inside the teardown.
struct FailIfAbandoned {
    detail::OperationStateBase* state;
    ~FailIfAbandoned() {
        if (!state->done) {
            state->done = true;
            state->status = OperationStatus::Failed;
            state->error = "the operation was stopped before it finished";
            state->progress = nullptr;
        }
    }
};

// Runs the routine of an operation. A failure thrown inside it fails the operation and travels
// with it (Operation::Thrown) to whoever waits, instead of ending the routine unhandled.
template <class T>
Task<void> Guarded(std::shared_ptr<detail::OperationState<T>> state, Task<void> body) {
    FailIfAbandoned guard{state.get()};
    try {
        co_await std::move(body);
    } catch (...) {
        if (!state->done) {
            state->thrown = std::current_exception();
            state->Finish(OperationStatus::Failed, DescribeCurrentException());
        }
    }
}

std::string HexOf(const unsigned char* p, unsigned n) {
    static const char* d = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (unsigned i = 0; i < n; ++i) s[2 * i] = d[p[i] >> 4], s[2 * i + 1] = d[p[i] & 15];
    return s;
}

// SHA-256 of a file, read in blocks.
bool FileSha256(const std::string& path, std::string* hex) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    std::unique_ptr<char[]> buf(new char[1 << 16]);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf.get(), 1 << 16);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        EVP_DigestUpdate(md, buf.get(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char d[32];
    unsigned len = 0;
    EVP_DigestFinal_ex(md, d, &len);
    EVP_MD_CTX_free(md);
    *hex = HexOf(d, len);
    return ok;
}

// SHA-256 of a download as it streams. A resumed download first takes in the bytes the .part
// already held; a download that starts over starts the hash over.
class StreamHash {
public:
    explicit StreamHash(std::string partPath) : partPath_(std::move(partPath)), ctx_(EVP_MD_CTX_new()) { Reset(); }
    ~StreamHash() { EVP_MD_CTX_free(ctx_); }
    StreamHash(const StreamHash&) = delete;
    StreamHash& operator=(const StreamHash&) = delete;

    void Feed(std::uint64_t offset, const char* data, std::size_t n) {
        if (offset == 0 && hashed_ != 0) Reset();
        if (offset != hashed_ && !(hashed_ == 0 && TakePrefix(offset))) {
            broken_ = true;
            return;
        }
        EVP_DigestUpdate(ctx_, data, n);
        hashed_ += n;
    }
    // The digest when every byte of a `size`-byte file went through; else none.
    std::optional<std::string> Digest(std::uint64_t size) {
        if (broken_ || hashed_ != size) return std::nullopt;
        unsigned char d[32];
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx_, d, &len);
        return HexOf(d, len);
    }

private:
    void Reset() {
        EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
        hashed_ = 0;
        broken_ = false;
    }
    bool TakePrefix(std::uint64_t length) {
        int fd = ::open(partPath_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        std::unique_ptr<char[]> buf(new char[1 << 16]);
        std::uint64_t left = length;
        while (left > 0) {
            ssize_t n = ::read(fd, buf.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 16)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            EVP_DigestUpdate(ctx_, buf.get(), static_cast<std::size_t>(n));
            left -= static_cast<std::uint64_t>(n);
        }
        ::close(fd);
        hashed_ = length - left;
        return left == 0;
    }

    std::string partPath_;
    EVP_MD_CTX* ctx_;
    std::uint64_t hashed_ = 0;
    bool broken_ = false;
};

// One bundle being fetched into the cache; shared by every download and load that needs it.
struct BundleFetch {
    BundleInfo info;
    std::string url;
    std::shared_ptr<detail::OperationState<bool>> state = std::make_shared<detail::OperationState<bool>>();
    WebRequest request;
    // Bytes this fetch is to move: a patch's, or the bundle's; a patch that failed adds the
    // bundle's to what it already moved.
    std::uint64_t expected = 0;
    std::uint64_t fetchedBefore = 0;  // bytes of requests already over (a failed patch)
    std::uint64_t requestCap = 0;     // bytes the current request may bring
    std::uint64_t BytesSoFar() const {
        if (state->done) return state->status == OperationStatus::Succeeded ? expected : 0;
        return fetchedBefore + (request.IsValid() ? std::min<std::uint64_t>(request.BytesReceived(), requestCap) : 0);
    }
};

struct PendingCatalog {
    Catalog catalog;
    std::string json, signature;
};

struct State {
    ContentSettings settings;
    bool initialised = false;
    Catalog active;
    std::string activeDigest;  // SHA-256 of the active catalog's text (the text itself is not kept)
    // The active catalog is the one the next start loads: the built-in one, or one kept in the
    // catalog cache. False after an update whose catalog could not be written.
    bool activeStored = false;
    std::optional<PendingCatalog> pending;
    std::unordered_map<std::string, std::shared_ptr<BundleFetch>> fetches;  // by hash, while running
    std::deque<std::shared_ptr<BundleFetch>> queue;  // not yet handed to the transfer queue
    net::WebRequestQueue transfers;  // runs maxConcurrentDownloads bundle transfers at a time
    // The bytes of bundles that loaded items still hold, by hash: another key of the same
    // bundle takes them instead of reading and decompressing the file again.
    std::unordered_map<std::string, std::weak_ptr<const std::string>> loaded;
    int running = 0;
    std::uint64_t generation = 0;  // bumped by Reset: fetches of an older generation touch nothing shared
};

int ConcurrentDownloads(const ContentSettings& s) { return s.maxConcurrentDownloads > 0 ? s.maxConcurrentDownloads : 8; }

State& S() {
    static State* s = [] {
        auto* st = new State;  // lives to the end of the process, past static destructors
        st->transfers = net::WebRequestQueue(ConcurrentDownloads(st->settings));
        return st;
    }();
    return *s;
}

std::string BaseDir() { return Application::persistentDataPath() + "/com.tomeva.content"; }

std::string TrustedKey() {
    const auto& st = S().settings;
    if (!st.trustedKeyPem.empty()) return st.trustedKeyPem;
    std::string pem;
    if (!st.trustedKeyFile.empty() && ReadWholeFile(st.trustedKeyFile, &pem)) return pem;
    return {};
}

std::string ReadVersionRecord() {
    std::string v;
    if (!ReadWholeFile(ContentSystem::VersionRecordFile(), &v)) return {};
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.pop_back();
    return v;
}

// A catalog as this device uses it: the items for every machine and for its own (see
// Catalog::SelectMachine). Throws what Parse throws, and when nothing of this machine is there.
Catalog ParseForThisMachine(std::string_view json) {
    Catalog c = Catalog::Parse(json, S().settings.catalogLimits);
    if (std::string why = c.SelectMachine(engine::RunningMachine().abi); !why.empty()) throw std::runtime_error(why);
    return c;
}

// Why a verified catalog may still not be taken: its version against the one the update offers
// and against the highest one this device accepted. Empty when it may.
std::string VersionRefusal(const Catalog& c, const std::string& expected) {
    if (!expected.empty() && c.version != expected)
        return "its version \"" + c.version + "\" differs from the version \"" + expected + "\" the update offers";
    const std::string highest = ReadVersionRecord();
    if (highest.empty()) return {};
    const std::optional<int> order = CompareContentVersions(c.version, highest);
    if (!order) return "its version \"" + c.version + "\" is not dot-separated decimal numbers";
    if (*order < 0)
        return "its version " + c.version + " is older than version " + highest +
               ", which this device has already accepted (old content is published again under a newer version)";
    return {};
}

// Raises the record to the accepted catalog's version; it never goes down.
void RaiseVersionRecord(const std::string& version) {
    const std::string highest = ReadVersionRecord();
    const std::optional<int> order = CompareContentVersions(version, highest.empty() ? "0" : highest);
    if (!order || *order <= 0) return;
    const std::string path = ContentSystem::VersionRecordFile();
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string error;
    if (!WriteFileAtomically(path, version, &error))
        Log::Warning("content: the highest accepted version could not be recorded (" + error + ")");
}

bool IsSmall(const BundleInfo& b) {
    const std::uint64_t small = S().settings.smallBundleBytes ? S().settings.smallBundleBytes : 256 * 1024;
    return b.size < small;
}

std::string CachePathOf(const BundleInfo& b) { return ContentSystem::BundleCacheDir() + "/" + b.FileName(); }
std::string StagingDir() { return ContentSystem::BundleCacheDir() + "/incoming"; }
std::string RawFormPathOf(const BundleInfo& b) { return ContentSystem::BundleCacheDir() + "/" + RawFormName(b); }

// Removes whatever lies at a cache path: a file, or a directory or other non-file that would
// block the file's place for good.
void RemoveCacheEntry(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// True when a regular file lies at `path`. Something else there (a directory, a pipe, a link) is
// removed so that the file can be put in its place.
bool RegularFileAt(const std::string& path) {
    std::error_code ec;
    const auto st = fs::symlink_status(path, ec);
    if (ec || st.type() == fs::file_type::not_found) return false;
    if (st.type() == fs::file_type::regular) return true;
    Log::Warning("content: " + path + " is not a regular file; removing it");
    RemoveCacheEntry(path);
    return false;
}

// Which form of a bundle the cache holds: the stored file, or (for a compressed bundle that came
// as a patch) its unpacked bytes. A file of the wrong size is no form; every load checks content.
enum class CachedForm { None, Stored, Raw };

bool HasFileOfSize(const std::string& path, std::uint64_t size) {
    if (!RegularFileAt(path)) return false;
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return !ec && n == size;
}

CachedForm CachedFormOf(const BundleInfo& b) {
    if (HasFileOfSize(CachePathOf(b), b.size)) return CachedForm::Stored;
    if (b.compression == Compression::Zstd && !b.rawHash.empty() && HasFileOfSize(RawFormPathOf(b), b.rawSize)) return CachedForm::Raw;
    return CachedForm::None;
}

// Reads one item from the form its bundle is cached in: the stored bundle (the whole of it, or a
// packed item's frame), or the unpacked form a patch left (from `rawOffset`, the packed item's
// place in the unpacked bytes). Every form is checked as it is read.
bool ReadHeldItem(const BundleInfo& bundle, const ItemInfo& item, std::uint64_t rawOffset, bool checkHash, std::string* out,
                  std::string* error) {
    if (CachedFormOf(bundle) == CachedForm::Raw)
        return ReadRawForm(RawFormPathOf(bundle), bundle, rawOffset, item.packed ? &*item.packed : nullptr, out, error);
    return item.packed ? ReadBundleItem(CachePathOf(bundle), bundle, *item.packed, checkHash, out, error)
                       : ReadBundle(CachePathOf(bundle), bundle, checkHash, out, error);
}

void PumpQueue();

// Renames a checked download into the cache, making the cache folder `dir` when it is missing.
// Runs on the network thread: it reads no shared state.
bool MoveIntoCache(const std::string& from, const std::string& dir, const std::string& to, std::string* error) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    int err = errno;
    if (err == ENOENT || !RegularFileAt(to)) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        err = errno;
    }
    *error = std::strerror(err);
    return false;
}

// Takes a fetch out of the running set once, when it ends or its routine is taken down.
struct FetchSlot {
    std::shared_ptr<BundleFetch> fetch;
    std::uint64_t generation;
    bool freed = false;
    void Free() {
        if (freed) return;
        freed = true;
        auto& st = S();
        if (st.generation != generation) return;
        if (auto it = st.fetches.find(fetch->info.hash); it != st.fetches.end() && it->second == fetch) st.fetches.erase(it);
        --st.running;
    }
    ~FetchSlot() { Free(); }
};

Task<bool> FetchByPatch(std::shared_ptr<BundleFetch> f);

// Runs inside Guarded (PumpQueue): a failure thrown here fails the fetch and travels with it to
// the downloads and loads that wait for it.
Task<void> RunFetch(std::shared_ptr<BundleFetch> f) {
    FetchSlot slot{f, S().generation};
    bool patched = false;
    std::exception_ptr thrown;
    try {
        patched = co_await FetchByPatch(f);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) {
        // Its slot goes to the next bundle before the failure is reported.
        slot.Free();
        PumpQueue();
        std::rethrow_exception(thrown);
    }
    if (patched) {
        slot.Free();
        f->state->Finish(OperationStatus::Succeeded);
        PumpQueue();
        co_return;
    }
    if (S().generation != slot.generation) {
        f->state->Finish(OperationStatus::Failed,
                         "the download of bundle " + f->info.hash + " was dropped: the content system was reset during it");
        co_return;
    }
    f->requestCap = f->info.size;
    const std::string staged = StagingDir() + "/" + f->info.FileName();
    std::error_code ec;
    fs::create_directories(StagingDir(), ec);
    RegularFileAt(staged + ".part");  // clears a non-file that would block the download
    // The checks below run on the network thread, so they own everything they touch. Small
    // bundles are hashed as their bytes arrive; big ones on a worker thread that reads the file
    // back behind the download, so the transfer never waits for hashing.
    std::shared_ptr<StreamHash> hash;
    std::shared_ptr<detail::BackgroundFileHash> background;
    net::WebRequestOptions options;
    options.downloadPath = staged;
    // Why the download was refused, in the content system's words.
    auto refusal = std::make_shared<std::string>();
    // A server that sends more than the catalog's size is cut off at the first byte too many,
    // instead of filling the disk until the transfer ends.
    auto withinSize = [info = f->info, refusal](std::uint64_t offset, std::size_t n) {
        if (offset > info.size || n > info.size - offset) {
            *refusal = "bundle " + info.hash + " from the server has more than the catalog's " + std::to_string(info.size) + " bytes";
            throw std::runtime_error(*refusal);
        }
    };
    if (IsSmall(f->info)) {
        hash = std::make_shared<StreamHash>(staged + ".part");
        options.onFileData = [hash, withinSize](std::uint64_t offset, const char* data, std::size_t n) {
            withinSize(offset, n);
            hash->Feed(offset, data, n);
        };
    } else {
        background = std::make_shared<detail::BackgroundFileHash>(staged + ".part");
        options.onFileData = [background, withinSize](std::uint64_t offset, const char*, std::size_t n) {
            withinSize(offset, n);
            background->Written(offset, n);
        };
    }
    const std::uint64_t resumeMin = S().settings.resumeMinBytes ? S().settings.resumeMinBytes : 256 * 1024;
    options.resume = f->info.size >= resumeMin;
    options.syncToDisk = S().settings.flushToDisk && !IsSmall(f->info);
    // The whole .part is checked against the catalog and renamed straight into the cache; a
    // refused one is removed by the request.
    options.placeFile = [info = f->info, hash, background, refusal, dir = ContentSystem::BundleCacheDir(),
                         target = CachePathOf(f->info)](const std::string& part, std::uint64_t size) {
        if (size != info.size) {
            *refusal = "bundle " + info.hash + " from the server has " + std::to_string(size) + " bytes, the catalog says " +
                       std::to_string(info.size);
            return *refusal;
        }
        std::string digest;
        const auto streamed = hash ? hash->Digest(size) : background->Finish(size);
        if (streamed ? *streamed != info.hash : !FileSha256(part, &digest) || digest != info.hash) {
            *refusal = "bundle " + info.hash + " from the server does not match its SHA-256";
        } else if (std::string why; !MoveIntoCache(part, dir, target, &why)) {
            *refusal = "cannot move bundle " + info.hash + " into the cache: " + why;
        }
        return *refusal;
    };
    // The transfer queue holds the concurrency: each bundle that ends starts the next at once.
    options.queue = S().transfers;
    f->request = WebRequest::Get(f->url, options);
    co_await f->request;
    std::string error;
    if (!refusal->empty()) {
        error = *refusal;
    } else if (f->request.Result() == net::WebRequestResult::Aborted && S().generation != slot.generation) {
        error = "the download of bundle " + f->info.hash + " was dropped: the content system was reset before it started";
    } else if (!f->request.Succeeded()) {
        error = "download of " + f->url + " failed: " + f->request.Error();
        if (f->request.Status() != 0 && !f->request.Succeeded() && f->request.Result() == net::WebRequestResult::ProtocolError)
            error = "download of " + f->url + " failed: HTTP status " + std::to_string(f->request.Status());
    }
    f->request = WebRequest();
    slot.Free();
    if (error.empty()) {
        f->state->Finish(OperationStatus::Succeeded);
    } else {
        Log::Warning("content: " + error);
        f->state->Finish(OperationStatus::Failed, error);
    }
    PumpQueue();
}

// Fetches are handed to the transfer queue well ahead of their turn, so that one ending starts
// the next on the network thread without waiting for a frame; a window, not the whole list, so
// that the memory of a huge download stays bounded. Refilled as fetches end (their outcomes
// reach the main thread between frames as well as in them), so it never runs dry.
constexpr int kFetchesAhead = 1024;

// Patches: a bundle whose catalog entry lists a patch from a bundle this device holds comes as
// that patch, applied to the held bundle's unpacked bytes; any failure falls back to the whole
// bundle inside the same fetch.

// The held base of a patch: its stored file, or its unpacked bytes when it came as a patch
// itself; none when neither is in the cache.
struct PatchBase {
    BundleInfo info;
    std::string path;
    bool stored = false;
};

std::optional<PatchBase> HeldBaseOf(const PatchInfo& p) {
    PatchBase base;
    base.info.hash = p.from;
    base.info.size = p.fromSize;
    base.info.rawSize = p.fromRawSize;
    base.info.compression = p.fromCompressed ? Compression::Zstd : Compression::None;
    if (HasFileOfSize(CachePathOf(base.info), p.fromSize)) {
        base.path = CachePathOf(base.info);
        base.stored = true;
        return base;
    }
    if (p.fromCompressed && HasFileOfSize(RawFormPathOf(base.info), p.fromRawSize)) {
        base.path = RawFormPathOf(base.info);
        return base;
    }
    return std::nullopt;
}

// The smallest patch whose base is held.
const PatchInfo* UsablePatch(const BundleInfo& b) {
    if (b.rawHash.empty()) return nullptr;
    const PatchInfo* best = nullptr;
    for (const auto& p : b.patches)
        if ((!best || p.size < best->size) && p.size < b.size && HeldBaseOf(p)) best = &p;
    return best;
}

std::uint64_t DownloadCost(const BundleInfo& b) {
    const PatchInfo* p = UsablePatch(b);
    return p ? p->size : b.size;
}

// The unpacked bytes of a patch's base. A stored base is checked as any load checks it (with its
// SHA-256 too); an unpacked one is checked by the patched result's signed hash. Reads no shared
// state (it runs on a worker thread).
bool ReadPatchBase(const PatchBase& base, std::string* out, std::string* error) {
    std::error_code ec;
    if (!fs::is_regular_file(base.path, ec)) return *error = "its base bundle " + base.info.hash + " is no longer in the cache", false;
    if (base.stored) return ReadBundle(base.path, base.info, true, out, error);
    if (!ReadWholeFile(base.path, out) || out->size() != base.info.rawSize)
        return *error = "its base bundle " + base.info.hash + " is no longer in the cache", false;
    return true;
}

// Flushes a file's bytes to disk.
bool SyncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// What applying a downloaded patch needs, fixed on the main thread: the apply runs on a worker
// and touches nothing shared.
struct PatchJob {
    PatchInfo patch;
    BundleInfo target;
    PatchBase base;
    std::string patchFile;  // the whole download
    std::string result;     // where the patched bytes are written
    std::string cacheDir;
    std::string cached;     // where the cache keeps the bundle that came as a patch
    bool flush = false;
};

// Checks the downloaded patch, applies it to its base, checks the result and moves it into the
// cache: empty when it is there, else why not. Neither the patch nor a half-made result is left
// behind, whatever happens (a throw too).
std::string ApplyDownloadedPatch(const PatchJob& job, const std::atomic<bool>& stop) {
    struct RemoveLeftovers {
        const PatchJob& job;
        ~RemoveLeftovers() {
            std::error_code rm;
            fs::remove(job.result, rm);
            fs::remove(job.patchFile, rm);
        }
    } removeLeftovers{job};
    std::string digest, why, baseRaw;
    std::error_code ec;
    const auto size = fs::file_size(job.patchFile, ec);
    if (ec || size != job.patch.size) {
        why = "it has " + (ec ? std::string("no") : std::to_string(size)) + " bytes, the catalog says " + std::to_string(job.patch.size);
    } else if (!FileSha256(job.patchFile, &digest) || digest != job.patch.hash) {
        why = "it does not match its SHA-256";
    } else if (ReadPatchBase(job.base, &baseRaw, &why) &&
               ApplyPatchFile(job.patchFile, baseRaw, job.target.rawSize, job.target.rawHash, job.result, &why, &stop)) {
        if (job.flush && !SyncFile(job.result)) why = "cannot flush the patched bundle";
        else if (!MoveIntoCache(job.result, job.cacheDir, job.cached, &why)) why = "cannot move the patched bundle into the cache: " + why;
    }
    return why;
}

// True when the bundle came as a patch and is cached; false (and nothing cached) otherwise.
Task<bool> FetchByPatch(std::shared_ptr<BundleFetch> f) {
    const PatchInfo* chosen = UsablePatch(f->info);
    if (!chosen) co_return false;
    PatchJob job;
    job.patch = *chosen;
    job.base = *HeldBaseOf(job.patch);
    job.target = f->info;
    const PatchInfo& patch = job.patch;
    const BundleInfo& target = job.target;
    const std::string base = S().settings.remoteUrl ? S().settings.remoteUrl() : std::string();
    const std::string url = base + "/bundles/" + patch.FileName();
    const std::string staged = StagingDir() + "/" + patch.FileName();
    // The result goes where the cache keeps this bundle: its stored name when it is stored
    // unpacked, else "<hash>.raw".
    job.patchFile = staged;
    job.result = StagingDir() + "/" + target.hash + ".patched";
    job.cacheDir = ContentSystem::BundleCacheDir();
    job.cached = target.compression == Compression::None ? CachePathOf(target) : RawFormPathOf(target);
    job.flush = S().settings.flushToDisk && !IsSmall(target);
    std::error_code ec;
    fs::create_directories(StagingDir(), ec);
    RegularFileAt(staged + ".part");
    RegularFileAt(staged);
    auto refusal = std::make_shared<std::string>();
    net::WebRequestOptions options;
    options.downloadPath = staged;
    options.syncToDisk = false;  // the patch is gone once applied; its result is flushed instead
    options.onFileData = [size = patch.size, refusal](std::uint64_t offset, const char*, std::size_t n) {
        if (offset > size || n > size - offset) {
            *refusal = "the server sent more than its " + std::to_string(size) + " bytes";
            throw std::runtime_error(*refusal);
        }
    };
    options.queue = S().transfers;
    f->requestCap = patch.size;
    f->request = WebRequest::Get(url, options);
    co_await f->request;
    std::string why;
    if (!refusal->empty()) {
        why = *refusal;
    } else if (!f->request.Succeeded()) {
        why = f->request.Status() != 0 && f->request.Result() == net::WebRequestResult::ProtocolError
                  ? "HTTP status " + std::to_string(f->request.Status())
                  : f->request.Error();
    } else {
        // The request's slot is free now: the network thread goes on with other transfers while a
        // worker checks and applies the patch.
        PatchWorker worker([job](const std::atomic<bool>& stop) { return ApplyDownloadedPatch(job, stop); });
        co_await worker;
        // A patch saves bytes and nothing more: whatever stops it, thrown failures too (no
        // memory for the base, sizes no device can hold), the whole bundle is the way on.
        try {
            why = worker.Outcome();
        } catch (...) {
            why = "applying it failed: " + DescribeCurrentException();
        }
    }
    const bool ok = why.empty();
    if (ok) {
        f->expected = patch.size;
    } else {
        Log::Warning("content: patch " + patch.FileName() + " for bundle " + target.hash + " not used (" + why +
                     "); fetching the whole bundle");
        f->fetchedBefore = std::min<std::uint64_t>(f->request.BytesReceived(), patch.size);
        f->expected = f->fetchedBefore + target.size;
        fs::remove(staged + ".part", ec);
        fs::remove(staged + ".part.meta", ec);
    }
    f->request = WebRequest();
    co_return ok;
}

void PumpQueue() {
    auto& st = S();
    while (st.running < kFetchesAhead && !st.queue.empty()) {
        auto f = std::move(st.queue.front());
        st.queue.pop_front();
        ++st.running;
        auto state = f->state;
        Spawn(Guarded(std::move(state), RunFetch(std::move(f))));
    }
}

// The fetch of a bundle: one already running, or a new one queued.
std::shared_ptr<BundleFetch> Fetch(const BundleInfo& b) {
    auto& st = S();
    if (auto it = st.fetches.find(b.hash); it != st.fetches.end()) return it->second;
    auto f = std::make_shared<BundleFetch>();
    f->info = b;
    const std::string base = st.settings.remoteUrl ? st.settings.remoteUrl() : std::string();
    f->url = base + "/bundles/" + b.FileName();
    f->expected = DownloadCost(b);
    st.fetches.emplace(b.hash, f);
    st.queue.push_back(f);
    return f;
}

std::vector<BundleInfo> Missing(const Catalog& c, const std::vector<std::size_t>& indexes) {
    std::vector<BundleInfo> out;
    for (std::size_t i : indexes)
        if (!ContentSystem::IsCached(c.bundles[i])) out.push_back(c.bundles[i]);
    return out;
}

// Fetches every bundle given; fills `error` with the first failure.
Task<void> FetchAll(std::vector<BundleInfo> bundles, std::shared_ptr<std::vector<std::shared_ptr<BundleFetch>>> fetches,
                    std::string* error) {
    // Queued biggest first: the download ends sooner when its long transfers start early, and the
    // first one takes the connection the catalog came on, which is open and past its handshake.
    std::vector<std::pair<std::uint64_t, std::size_t>> bySize;  // (cost, place), the place keeps ties in order
    for (std::size_t i = 0; i < bundles.size(); ++i) bySize.emplace_back(DownloadCost(bundles[i]), i);
    std::sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    const std::size_t first = fetches->size();
    fetches->resize(first + bundles.size());  // in the caller's order
    for (const auto& [cost, i] : bySize) (*fetches)[first + i] = Fetch(bundles[i]);
    PumpQueue();
    for (const auto& f : *fetches) {
        co_await Operation<bool>(f->state);
        if (f->state->thrown) std::rethrow_exception(f->state->thrown);
        if (f->state->status != OperationStatus::Succeeded && error->empty()) *error = f->state->error;
    }
}

bool EnsureInitialised() {
    if (!S().initialised) ContentSystem::Initialize();
    return S().initialised;
}

std::shared_ptr<Asset> Decode(const ItemInfo& item, std::shared_ptr<const std::string> raw, std::string* error);

bool KeepsRawBytes(ItemType type) { return type == ItemType::Bytes || type == ItemType::Text || type == ItemType::Audio; }

// The bytes of a bundle that a live item already holds; none when no item holds them.
std::shared_ptr<const std::string> LoadedBytes(const std::string& hash) {
    auto& loaded = S().loaded;
    auto it = loaded.find(hash);
    if (it == loaded.end()) return nullptr;
    auto bytes = it->second.lock();
    if (!bytes) loaded.erase(it);
    return bytes;
}

void RememberLoadedBytes(const std::string& hash, const std::shared_ptr<const std::string>& bytes) {
    auto& loaded = S().loaded;
    std::erase_if(loaded, [](const auto& entry) { return entry.second.expired(); });
    loaded[hash] = bytes;
}

Task<void> RunLoad(std::shared_ptr<detail::OperationState<std::shared_ptr<Asset>>> state, std::string key,
                   bool (*accepts)(const Asset&), bool openScene) {
    if (!EnsureInitialised()) {
        state->Finish(OperationStatus::Failed, "the content system could not initialise");
        co_return;
    }
    const Catalog& c = S().active;
    const ItemInfo* found = c.Find(key);
    if (!found) {
        state->Finish(OperationStatus::Failed, "no content item has the key \"" + key + "\"");
        co_return;
    }
    const ItemInfo item = *found;  // the catalog may change while this waits
    const BundleInfo main = c.bundles[item.bundle];
    // Where a packed item starts in its bundle's unpacked bytes, for a bundle that may be cached
    // unpacked (it came as a patch); worked out now, as the catalog may change while this waits.
    const bool mayBeRaw = item.packed && main.compression == Compression::Zstd && !main.rawHash.empty();
    const std::uint64_t rawOffset = mayBeRaw ? RawOffsetOf(c, item) : 0;
    const auto needed = c.BundlesFor(key);
    std::vector<BundleInfo> neededInfo;
    for (std::size_t i : needed) neededInfo.push_back(c.bundles[i]);

    std::string error;
    std::shared_ptr<const std::string> raw;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<BundleInfo> missing;
        for (const auto& b : neededInfo)
            if (!ContentSystem::IsCached(b)) missing.push_back(b);
        if (!missing.empty()) {
            auto fetches = std::make_shared<std::vector<std::shared_ptr<BundleFetch>>>();
            error.clear();
            co_await FetchAll(std::move(missing), fetches, &error);
            if (!error.empty()) break;
        }
        error.clear();
        // The bundle is in the cache (checked above); bytes read from it and still held by an
        // item were checked when they were read.
        // An item packed with others has bytes of its own, so it is remembered by its place.
        const std::string bytesKey = item.packed ? main.hash + "@" + std::to_string(item.packed->offset) : main.hash;
        if (KeepsRawBytes(item.type) && (raw = LoadedBytes(bytesKey))) break;
        // Every read checks the bytes (frame checksum or SHA-256): flash storage rots, and small
        // bundles were cached without a flush to disk.
        const bool checkHash = S().settings.verifyCachedHash;
        std::string read;
        if (ReadHeldItem(main, item, rawOffset, checkHash, &read, &error)) {
            raw = std::make_shared<const std::string>(std::move(read));
            if (KeepsRawBytes(item.type)) RememberLoadedBytes(bytesKey, raw);
            break;
        }
        // Cut short or corrupted on disk: evict it so that it is fetched again, now and later.
        Log::Warning("content: cached bundle " + main.hash + " of \"" + key + "\" is damaged (" + error + "); fetching it again");
        RemoveCacheEntry(CachePathOf(main));
        RemoveCacheEntry(RawFormPathOf(main));
        if (attempt == 1) break;
    }
    if (!error.empty()) {
        state->Finish(OperationStatus::Failed, "cannot load \"" + key + "\": " + error);
        co_return;
    }
    auto asset = Decode(item, std::move(raw), &error);
    if (!asset) {
        state->Finish(OperationStatus::Failed, "cannot load \"" + key + "\": " + error);
        co_return;
    }
    if (accepts && !accepts(*asset)) {
        state->Finish(OperationStatus::Failed, "\"" + key + "\" is a " + ItemTypeName(item.type) + " item, not of the requested type");
        co_return;
    }
    if (openScene) {
        auto* scene = dynamic_cast<SceneAsset*>(asset.get());
        if (auto e = LoadSceneDocument(scene->document(), key); !e.empty()) {
            state->Finish(OperationStatus::Failed, "cannot open scene \"" + key + "\": " + e);
            co_return;
        }
    }
    state->result = std::move(asset);
    state->Finish(OperationStatus::Succeeded);
}

Task<void> RunDownload(std::shared_ptr<detail::OperationState<bool>> state, std::vector<BundleInfo> missing) {
    auto fetches = std::make_shared<std::vector<std::shared_ptr<BundleFetch>>>();
    // Counted in the bytes the fetches move (a patch instead of its bundle).
    state->progress = [fetches] {
        std::uint64_t got = 0, total = 0;
        for (const auto& f : *fetches) got += f->BytesSoFar(), total += f->expected;
        if (total == 0) return 0.0;
        return static_cast<double>(std::min(got, total)) / static_cast<double>(total);
    };
    std::string error;
    co_await FetchAll(std::move(missing), fetches, &error);
    state->result = error.empty();
    state->Finish(error.empty() ? OperationStatus::Succeeded : OperationStatus::Failed, error);
}

CatalogOffer NotTaken(CatalogOffer::Verdict verdict, std::string why) {
    CatalogOffer offer;
    offer.verdict = verdict;
    offer.reason = std::move(why);
    return offer;
}

// A request of the catalog check that failed: refused when its answer went over its cap.
CatalogOffer NotFetched(const WebRequest& request, std::uint64_t cap, const std::string& what = {}) {
    if (std::string why = BodyCapRefusal(request, cap); !why.empty()) return NotTaken(CatalogOffer::Verdict::Refused, why);
    return NotTaken(CatalogOffer::Verdict::Unreachable, "cannot fetch " + what + request.Url() + ": " + request.Error());
}

Task<void> RunCheck(std::shared_ptr<detail::OperationState<std::vector<std::string>>> state, std::string expectedVersion) {
    auto& st = S();
    st.pending.reset();
    const std::string base = st.settings.remoteUrl ? st.settings.remoteUrl() : std::string();
    if (base.empty()) {
        state->Finish(OperationStatus::Failed, "no remote content URL is set");
        co_return;
    }
    auto fetch = ContentSystem::FetchCatalogOffer(base, std::move(expectedVersion));
    CatalogOffer offer = co_await std::move(fetch);
    if (offer.verdict != CatalogOffer::Verdict::Verified) {
        Log::Warning("content: remote catalog refused: " + offer.reason);
        state->Finish(OperationStatus::Failed, offer.reason);
        co_return;
    }
    std::vector<std::string> ids;
    if (Sha256Hex(offer.json) != st.activeDigest) ids.push_back(kRemoteCatalogId);
    st.pending = PendingCatalog{std::move(offer.catalog), std::move(offer.json), std::move(offer.signature)};
    state->result = std::move(ids);
    state->Finish(OperationStatus::Succeeded);
}

}  // namespace

void ContentSystem::Configure(ContentSettings settings) {
    S().settings = std::move(settings);
    Reset();
}

const ContentSettings& ContentSystem::Settings() { return S().settings; }

std::string ContentSystem::CatalogCacheDir() {
    const auto& d = S().settings.catalogCacheDir;
    return d.empty() ? BaseDir() + "/catalogs" : d;
}

std::string ContentSystem::BundleCacheDir() {
    const auto& d = S().settings.bundleCacheDir;
    return d.empty() ? BaseDir() + "/bundles" : d;
}

Operation<bool> ContentSystem::Initialize() {
    auto& st = S();
    std::error_code ec;
    fs::create_directories(BundleCacheDir(), ec);
    if (ec) return Done<bool>(OperationStatus::Failed, false, "cannot make the bundle cache " + BundleCacheDir() + ": " + ec.message());
    st.pending.reset();
    // A process killed while it wrote here leaves its temporary files behind.
    for (const std::string& dir : {CatalogCacheDir(), BundleCacheDir(), StagingDir()}) RemoveAtomicLeftovers(dir);
    // The cached remote catalog was verified before it was stored; it is checked again, so a
    // file changed on disk is not trusted either. One that fails is removed: the next update
    // check then finds the remote catalog new and stores it again. It is not held against the
    // highest accepted version: that guards what a server offers, and a rollback to the last good
    // release puts an older catalog here on purpose.
    std::string json;
    const std::string cached = CatalogCacheDir() + "/catalog.json";
    const std::string key = TrustedKey();
    const bool hasJson = RegularFileAt(cached), hasSig = RegularFileAt(cached + ".sig");
    if (!key.empty() && (hasJson || hasSig)) {
        std::string sig, why;
        if (!hasJson || !hasSig) {
            why = hasJson ? "has no signature" : "is missing beside its signature";
        } else if (!ReadWholeFile(cached, &json) || !ReadWholeFile(cached + ".sig", &sig)) {
            why = "cannot be read";
        } else if (!VerifyDetached(json, sig, key)) {
            why = "does not verify against the trusted key";
        } else {
            try {
                st.active = ParseForThisMachine(json);
                st.activeDigest = Sha256Hex(json);
                st.activeStored = true;
                st.initialised = true;
                return Done<bool>(OperationStatus::Succeeded, true);
            } catch (const std::exception& e) {
                why = std::string("is unusable: ") + e.what();
            }
        }
        Log::Warning("content: the cached catalog " + cached + " " + why + "; it is removed and fetched again at the next update check");
        RemoveCacheEntry(cached + ".sig");
        RemoveCacheEntry(cached);
    }
    json.clear();
    if (!st.settings.builtInCatalog.empty()) {
        if (!ReadWholeFile(st.settings.builtInCatalog, &json))
            return Done<bool>(OperationStatus::Failed, false, "cannot read the built-in catalog " + st.settings.builtInCatalog);
    }
    try {
        st.active = ParseForThisMachine(json);
    } catch (const std::exception& e) {
        return Done<bool>(OperationStatus::Failed, false, std::string("the built-in catalog is unusable: ") + e.what());
    }
    st.activeDigest = Sha256Hex(json);
    st.activeStored = true;
    st.initialised = true;
    return Done<bool>(OperationStatus::Succeeded, true);
}

Operation<std::vector<std::string>> ContentSystem::CheckForCatalogUpdates(std::string expectedVersion) {
    auto [op, s] = NewOp<std::vector<std::string>>();
    if (!EnsureInitialised()) {
        s->Finish(OperationStatus::Failed, "the content system could not initialise");
        return op;
    }
    Spawn(Guarded(s, RunCheck(s, std::move(expectedVersion))));
    return op;
}

Task<CatalogOffer> ContentSystem::FetchCatalogOffer(std::string folderUrl, std::string version) {
    using Verdict = CatalogOffer::Verdict;
    // Each answer has a body cap that fits it: a signature is 128 hex digits, so a long answer
    // is no signature, and a catalog larger than a device takes is refused unread.
    const std::uint64_t catalogCap = MaxCatalogBytes();
    CatalogOffer p;
    // The version's one file holds the catalog with its signature, so an edge cache can never
    // pair them across publishes; folders published before it existed have only the pair.
    bool haveSigned = false;
    if (!version.empty()) {
        net::WebRequestOptions signedOptions;
        signedOptions.settings.maxBodyBytes = catalogCap + kMaxSignatureBytes;
        WebRequest signedReq = WebRequest::Get(folderUrl + "/" + SignedCatalogName(version), signedOptions);
        co_await signedReq;
        if (signedReq.Succeeded()) {
            std::string text = signedReq.Text();
            signedReq = WebRequest();  // a big catalog's text is held as few times as it can be
            if (!SplitSignedCatalog(text, &p.json, &p.signature))
                co_return NotTaken(Verdict::Refused, folderUrl + "/" + SignedCatalogName(version) + " holds no signature line");
            haveSigned = true;
        } else if (signedReq.Status() != 404 && signedReq.Status() != 403) {
            co_return NotFetched(signedReq, catalogCap + kMaxSignatureBytes);
        }
    }
    if (!haveSigned) {
        // Both at once.
        net::WebRequestOptions catalogOptions, sigOptions;
        catalogOptions.settings.maxBodyBytes = catalogCap;
        sigOptions.settings.maxBodyBytes = kMaxSignatureBytes;
        WebRequest catalogReq = WebRequest::Get(folderUrl + "/catalog.json", catalogOptions);
        WebRequest sigReq = WebRequest::Get(folderUrl + "/catalog.json.sig", sigOptions);
        co_await catalogReq;
        co_await sigReq;
        if (!catalogReq.Succeeded()) co_return NotFetched(catalogReq, catalogCap);
        if (!TrustedKey().empty() && !sigReq.Succeeded()) co_return NotFetched(sigReq, kMaxSignatureBytes, "its signature ");
        // A big catalog's text is held once: the request's copy goes before the catalog is read.
        p.json = catalogReq.Text();
        p.signature = sigReq.Text();
    }
    const std::string key = TrustedKey();
    if (key.empty()) co_return NotTaken(Verdict::Refused, "no trusted content key is set, so no remote catalog can be verified");
    if (!VerifyDetached(p.json, p.signature, key))
        co_return NotTaken(Verdict::Refused, "its signature does not verify against the trusted key");
    try {
        p.catalog = ParseForThisMachine(p.json);
    } catch (const std::exception& e) {
        co_return NotTaken(Verdict::Refused, e.what());
    }
    if (std::string why = VersionRefusal(p.catalog, version); !why.empty()) co_return NotTaken(Verdict::Refused, why);
    p.verdict = Verdict::Verified;
    co_return p;
}

std::uint64_t ContentSystem::MaxCatalogBytes() {
    const std::uint64_t cap = S().settings.maxCatalogBytes;
    return cap ? cap : std::uint64_t{64} << 20;
}

std::string BodyCapRefusal(const net::WebRequest& request, std::uint64_t cap) {
    // An answer held in memory fails as a data error only by going over its cap.
    if (request.Result() != net::WebRequestResult::DataError) return {};
    return request.Url() + " is longer than the " + std::to_string(cap) +
           " bytes this device takes for it, so it was refused unread";
}

Operation<std::vector<ResourceLocator>> ContentSystem::UpdateCatalogs(const std::vector<std::string>& ids) {
    auto& st = S();
    bool asked = false;
    for (const auto& id : ids) asked = asked || id == kRemoteCatalogId;
    if (!asked || !st.pending)
        return Done<std::vector<ResourceLocator>>(OperationStatus::Failed, std::nullopt, "no checked catalog update is waiting");
    PendingCatalog p = std::move(*st.pending);
    st.pending.reset();
    std::error_code ec;
    fs::create_directories(CatalogCacheDir(), ec);
    std::string error;
    const std::string path = CatalogCacheDir() + "/catalog.json";
    RegularFileAt(path);
    RegularFileAt(path + ".sig");
    // The signature goes first: a crash between the two leaves a catalog that fails to verify
    // and is ignored, never a new catalog trusted through an old signature.
    st.activeStored = WriteFileAtomically(path + ".sig", p.signature, &error) && WriteFileAtomically(path, p.json, &error);
    if (!st.activeStored)
        Log::Warning("content: the catalog cache could not be written (" + error + "); the catalog is used for this run only");
    RaiseVersionRecord(p.catalog.version);
    st.active = std::move(p.catalog);
    st.activeDigest = Sha256Hex(p.json);
    return Done<std::vector<ResourceLocator>>(OperationStatus::Succeeded, std::vector<ResourceLocator>{{kRemoteCatalogId}});
}

Operation<std::int64_t> ContentSystem::GetDownloadSize(std::string_view keyOrLabel) {
    if (!EnsureInitialised()) return Done<std::int64_t>(OperationStatus::Failed, 0, "the content system could not initialise");
    const Catalog& c = S().active;
    // Each size is within the catalog's limits; the sum stops at the largest count it can hold.
    std::uint64_t total = 0;
    constexpr std::uint64_t kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (const auto& b : Missing(c, c.BundlesFor(keyOrLabel))) {
        const std::uint64_t cost = DownloadCost(b);  // a patch's size when one applies
        total = cost > kMost - total ? kMost : total + cost;
    }
    return Done<std::int64_t>(OperationStatus::Succeeded, static_cast<std::int64_t>(total));
}

Operation<bool> ContentSystem::DownloadDependencies(std::string_view keyOrLabel) {
    if (!EnsureInitialised()) return Done<bool>(OperationStatus::Failed, false, "the content system could not initialise");
    return DownloadCatalogDependencies(S().active, keyOrLabel);
}

Operation<bool> ContentSystem::DownloadCatalogDependencies(const Catalog& catalog, std::string_view keyOrLabel) {
    auto [op, s] = NewOp<bool>();
    Spawn(Guarded(s, RunDownload(s, Missing(catalog, catalog.BundlesFor(keyOrLabel)))));
    return op;
}

std::optional<std::string> ContentSystem::ReadCachedItem(const Catalog& catalog, std::string_view key, std::string* error) {
    const ItemInfo* item = catalog.Find(key);
    if (!item) {
        *error = "no content item has the key \"" + std::string(key) + "\"";
        return std::nullopt;
    }
    const BundleInfo& bundle = catalog.bundles[item->bundle];
    const bool mayBeRaw = item->packed && bundle.compression == Compression::Zstd && !bundle.rawHash.empty();
    std::string out;
    if (!ReadHeldItem(bundle, *item, mayBeRaw ? RawOffsetOf(catalog, *item) : 0, true, &out, error)) return std::nullopt;
    return out;
}

Operation<std::shared_ptr<Asset>> ContentSystem::LoadAsset(std::string_view key, bool (*accepts)(const Asset&)) {
    auto [op, s] = NewOp<std::shared_ptr<Asset>>();
    Spawn(Guarded(s, RunLoad(s, std::string(key), accepts, false)));
    return op;
}

Operation<std::shared_ptr<Asset>> ContentSystem::LoadScene(std::string_view key) {
    auto [op, s] = NewOp<std::shared_ptr<Asset>>();
    Spawn(Guarded(s, RunLoad(s, std::string(key), [](const Asset& a) { return dynamic_cast<const SceneAsset*>(&a) != nullptr; }, true)));
    return op;
}

const Catalog& ContentSystem::ActiveCatalog() { return S().active; }

std::string ContentSystem::ActiveCatalogHash() { return EnsureInitialised() ? S().activeDigest : std::string(); }

std::string ContentSystem::VersionRecordFile() {
    const auto& f = S().settings.versionRecordFile;
    return f.empty() ? (fs::path(CatalogCacheDir()).parent_path() / "highest-version").string() : f;
}

std::string ContentSystem::HighestAcceptedVersion() { return ReadVersionRecord(); }

void ContentSystem::RaiseHighestAcceptedVersion(const std::string& version) { RaiseVersionRecord(version); }

std::size_t ContentSystem::PruneBundleCache(const std::vector<const Catalog*>& kept) {
    std::unordered_set<std::string> keep;
    // A bundle held in its stored form needs no unpacked copy beside it.
    std::unordered_set<std::string> rawNotNeeded;
    // A bundle not yet held keeps the bases its patches start from (and their interrupted
    // downloads), so that it can still come as a patch.
    auto keepBundle = [&](const BundleInfo& b, bool held) {
        keep.insert(b.hash);
        if (held) return;
        for (const auto& p : b.patches) keep.insert(p.from), keep.insert(p.hash);
    };
    for (const Catalog* c : kept)
        if (c)
            for (const auto& b : c->bundles) {
                const CachedForm form = CachedFormOf(b);
                keepBundle(b, form != CachedForm::None);
                if (form == CachedForm::Stored) rawNotNeeded.insert(b.hash);
            }
    for (const auto& [hash, fetch] : S().fetches) keepBundle(fetch->info, false);
    // Cached bundles are "<hash>.bundle" or "<hash>.raw"; interrupted downloads in incoming/ begin
    // with the hash of the bundle or patch.
    std::size_t removed = 0;
    auto sweep = [&](const std::string& dir) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() < 64 || !IsBundleHash(std::string_view(name).substr(0, 64))) continue;
            const std::string hash = name.substr(0, 64);
            const bool redundantRaw = name == hash + ".raw" && rawNotNeeded.count(hash) && !S().fetches.count(hash);
            if (keep.count(hash) && !redundantRaw) continue;
            std::error_code type;
            if (!it->is_regular_file(type)) continue;
            if (std::error_code rm; fs::remove(it->path(), rm)) ++removed;
        }
    };
    sweep(BundleCacheDir());
    sweep(StagingDir());
    return removed;
}

bool ContentSystem::ActiveCatalogIsStored() { return S().initialised && S().activeStored; }

bool ContentSystem::IsCached(const BundleInfo& bundle) { return CachedFormOf(bundle) != CachedForm::None; }

void ContentSystem::Reset() {
    auto& st = S();
    st.initialised = false;
    st.active = Catalog();
    st.activeDigest.clear();
    st.activeStored = false;
    st.pending.reset();
    // Fetches still waiting for a slot will never start now: they fail, so the downloads and
    // loads that wait for them end instead of waiting for ever. Their waiters resume once the
    // state is reset.
    // Patches being applied stop and their threads are joined: none goes on writing into a
    // cache the new settings may not use. Their fetches fail as dropped by the reset.
    PatchWorker::StopAll();
    std::deque<std::shared_ptr<BundleFetch>> queued;
    queued.swap(st.queue);
    st.transfers.AbortWaiting();
    st.transfers = net::WebRequestQueue(ConcurrentDownloads(st.settings));
    st.fetches.clear();
    st.loaded.clear();
    st.running = 0;
    ++st.generation;
    for (const auto& f : queued)
        f->state->Finish(OperationStatus::Failed,
                         "the download of bundle " + f->info.hash + " was dropped: the content system was reset before it started");
}

std::shared_ptr<Asset> ContentSystem::DecodeItem(const ItemInfo& item, std::string raw, std::string* error) {
    return DecodeItem(item, std::make_shared<const std::string>(std::move(raw)), error);
}

std::shared_ptr<Asset> ContentSystem::DecodeItem(const ItemInfo& item, std::shared_ptr<const std::string> raw,
                                                 std::string* error) {
    std::shared_ptr<Asset> out;
    switch (item.type) {
        case ItemType::Bytes:
        case ItemType::Text:
        case ItemType::Audio: {
            std::shared_ptr<BytesAsset> b;
            if (item.type == ItemType::Bytes) b = std::make_shared<BytesAsset>();
            else if (item.type == ItemType::Text) b = std::make_shared<TextAsset>();
            else b = std::make_shared<AudioClipAsset>();
            b->data_ = std::move(raw);
            out = b;
            break;
        }
        case ItemType::Texture: {
            auto t = std::make_shared<TextureAsset>();
            t->texture_ = engine::LoadImage({reinterpret_cast<const std::uint8_t*>(raw->data()), raw->size()});
            if (!t->texture_) {
                *error = "its bytes are not a PNG or JPEG image";
                return nullptr;
            }
            t->texture_->name = item.key;
            out = t;
            break;
        }
        case ItemType::Scene: {
            auto sc = std::make_shared<SceneAsset>();
            if (!ParseSceneText(*raw, *sc->doc_)) {
                *error = "it is not a scene file (a JSON object)";
                return nullptr;
            }
            out = sc;
            break;
        }
    }
    out->key_ = item.key;
    return out;
}

namespace {
std::shared_ptr<Asset> Decode(const ItemInfo& item, std::shared_ptr<const std::string> raw, std::string* error) {
    return ContentSystem::DecodeItem(item, std::move(raw), error);
}
}  // namespace

}  // namespace engine::content
