// Web requests over libcurl's multi interface, driven by a network thread: it starts requests as
// they come (or as their queue frees a slot), runs curl_multi_perform/curl_multi_poll, enforces
// the time and rate limits, and hands each ended request to the main thread, which reports it
// done and resumes its awaiters in PollAll. A request belongs to the network thread from its start
// to its end, and to the main thread before and after; the driver's mutex guards the hand-over.
#include "engine/net/WebRequest.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "engine/core/FrameLoop.h"
#include "engine/net/PartFile.h"

namespace engine::net {

namespace {
using Clock = std::chrono::steady_clock;

constexpr double kBuiltInConnect = 10.0;
constexpr double kBuiltInStall = 30.0;
// Every request ends by a total limit, so that nothing holds the boot for ever. Bodies held in
// memory are the configuration files, a few KB to a few MB: on a weak 2G/EDGE link (about 6 KB/s,
// seconds of latency) even 500 KB arrives within 90 s, and two minutes is about as long as a
// player watches a launcher that does not move. Downloads to a file are the content bundles, tens
// of MB: 30 minutes fetch 100 MB at 0.5 Mbit/s, and a download cut by the limit resumes from its
// .part file. A server that drips bytes ends much sooner, by the rate floor (WebRequestSettings).
constexpr double kBuiltInTotalInMemory = 120.0;
constexpr double kBuiltInTotalToFile = 1800.0;
constexpr double kBuiltInMinRate = 128.0;
constexpr double kBuiltInMinRateWindow = 60.0;
constexpr int kBuiltInRedirects = 5;
constexpr std::uint64_t kBuiltInMaxBody = 64u << 20;
constexpr std::size_t kErrorBodyCap = 1 << 20;  // error documents of file downloads kept in memory
// The network thread wakes at least this often while requests run, to check their limits.
constexpr int kLimitCheckMs = 50;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

std::string Megabytes(std::uint64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g MB", static_cast<double>(bytes) / (1 << 20));
    return buf;
}
}  // namespace

namespace detail {

// Where a request is; guarded by the driver's mutex.
enum class Phase {
    Waiting,    // started by the caller, not yet taken by the network thread (or its queue is full)
    Running,    // the network thread owns it
    Ended,      // the network thread is done with it; its outcome waits for PollAll
    Cancelled,  // aborted while waiting: the network thread never touches it
};

struct RequestState {
    // Set by Get, then only read.
    std::string url;
    WebRequestOptions options;
    double connectLimit = kBuiltInConnect, stallLimit = kBuiltInStall, totalLimit = 0;
    double minRate = kBuiltInMinRate, rateWindow = kBuiltInMinRateWindow;
    std::uint64_t bodyLimit = kBuiltInMaxBody;
    int redirects = kBuiltInRedirects;
    std::string caBundle;
    bool https = false;
    std::shared_ptr<QueueState> queue;

    // Guarded by the driver's mutex.
    Phase phase = Phase::Waiting;
    bool counted = false;  // in the in-flight count

    // Written by the network thread while the request runs; read by the main thread once done.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char curlError[CURL_ERROR_SIZE] = {};

    bool timedOut = false;
    WebRequestResult result = WebRequestResult::InProgress;
    std::string error;
    std::string body;
    std::map<std::string, std::string> headers;  // of the latest response, lower-case names

    // Streaming to a file.
    std::string partPath, metaPath;
    PartFile file;
    bool bodyToFile = false;     // decided at the first body byte of the final response
    bool decided = false;
    std::uint64_t resumeOffset = 0;  // bytes of the .part file we asked the server to skip
    std::optional<PartMeta> resumeMeta;  // the version the .part holds, sent as If-Range
    bool writeFailed = false;
    bool tooLarge = false;       // the in-memory body went over bodyLimit
    bool restart = false;        // the answer cannot continue the .part: fetch again from zero
    bool restarted = false;      // that happened once already
    std::string refusedRedirect;  // a redirect from https to plain http, refused

    Clock::time_point started, lastByte;
    // The rate floor's current window: when it began, and the bytes (headers and body) that had
    // arrived by then.
    Clock::time_point windowStart;
    std::uint64_t arrived = 0, arrivedAtWindowStart = 0;

    // Read by either thread at any time.
    std::atomic<long> status{0};
    std::atomic<std::uint64_t> received{0};  // body bytes of this response (plus the kept resume offset)
    std::atomic<std::int64_t> expected{-1};
    std::atomic<double> progress{0};

    // Main thread only.
    bool done = false;
    std::vector<WebRequestAwaiter*> waiters;
};

// Guarded by the driver's mutex.
struct QueueState {
    int limit = 1;
    int running = 0;
    bool listed = false;  // in Driver::queues
    std::deque<std::shared_ptr<RequestState>> waiting;
};

}  // namespace detail

using detail::PartMeta;
using detail::ReadPartMeta;
using detail::WritePartMeta;
using detail::RequestState;

namespace {

using detail::Phase;
using detail::QueueState;

struct Driver {
    CURLM* multi = nullptr;
    std::thread::id networkThread;

    // Network thread only: the requests it runs.
    std::vector<std::shared_ptr<RequestState>> active;

    // Guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable ended;  // some request reached Phase::Ended
    std::deque<std::shared_ptr<RequestState>> incoming;  // without a queue, to start at once
    std::vector<std::shared_ptr<QueueState>> queues;      // queues that have requests waiting
    std::vector<std::shared_ptr<RequestState>> aborts;    // running requests to abort
    std::vector<std::shared_ptr<RequestState>> finished;  // ended, for PollAll
    std::vector<std::function<void()>> posted;            // RunOnMainThread's, for PollAll
    std::size_t inFlight = 0;

    // Main thread only.
    std::deque<std::shared_ptr<RequestState>> toResume;
    WebRequestSettings defaults;
};

Driver& D() {
    static auto* d = new Driver();  // lives to the end of the process, and so does its thread
    return *d;
}

void NetworkThread();

bool EnsureDriver() {
    Driver& d = D();
    if (d.multi) return true;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    d.multi = curl_multi_init();
    if (!d.multi) return false;
    std::thread thread(NetworkThread);
    d.networkThread = thread.get_id();
    thread.detach();
    // Outcomes reach the main thread once per frame without anyone having to remember to poll,
    // and between frames as soon as a request ends, so a routine that waits on one request after
    // another (or a queue refilled as fetches end) is not held to one step per frame.
    FrameLoop::AddHook(FramePhase::BeforeUpdate, [] { WebRequest::PollAll(); });
    FrameLoop::AddHook(FramePhase::BetweenFrames, [] { WebRequest::PollAll(); });
    return true;
}

// Under the mutex: the next request of a queue that may start now, marked running; none when
// the queue is full or empty.
std::shared_ptr<RequestState> TakeFromQueue(QueueState& q) {
    while (q.running < q.limit && !q.waiting.empty()) {
        std::shared_ptr<RequestState> s = std::move(q.waiting.front());
        q.waiting.pop_front();
        if (s->phase != Phase::Waiting) continue;  // cancelled while it waited
        s->phase = Phase::Running;
        s->counted = true;
        ++q.running;
        ++D().inFlight;
        return s;
    }
    return nullptr;
}

void RemovePart(RequestState& s) {
    if (s.partPath.empty()) return;
    std::error_code ec;
    std::filesystem::remove(s.partPath, ec);
    std::filesystem::remove(s.metaPath, ec);
}

// The validator that identifies the version of the file a response carries: the strong ETag,
// else Last-Modified. A weak ETag cannot be used with If-Range.
std::optional<PartMeta> ValidatorOf(const RequestState& s) {
    PartMeta meta;
    meta.url = s.url;
    if (auto it = s.headers.find("etag"); it != s.headers.end() && !it->second.starts_with("W/") && !it->second.empty()) {
        meta.validator = it->second;
        meta.isEtag = true;
    } else if (auto lm = s.headers.find("last-modified"); lm != s.headers.end() && !lm->second.empty()) {
        meta.validator = lm->second;
    } else {
        return std::nullopt;
    }
    return meta;
}

// Reads the decimal number at the front of `text` (digits only, no sign) and steps past it.
bool ReadNumber(std::string_view& text, std::uint64_t& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    if (r.ec != std::errc() || text.empty() || text.front() < '0' || text.front() > '9') return false;
    text.remove_prefix(static_cast<std::size_t>(r.ptr - text.data()));
    return true;
}

// A 206 is usable only when its "Content-Range: bytes start-end/total" is a possible range (start
// not past end, end inside the file) that starts exactly where our file ends (at zero for a new
// file), runs to the end of the remote file, and is as long as the body announced.
bool RangeFits(const RequestState& s, curl_off_t length) {
    auto it = s.headers.find("content-range");
    if (it == s.headers.end()) return false;
    std::string_view text = it->second;
    std::uint64_t start = 0, end = 0, total = 0;
    if (!text.starts_with("bytes ")) return false;
    text.remove_prefix(6);
    if (!ReadNumber(text, start) || !text.starts_with('-')) return false;
    text.remove_prefix(1);
    if (!ReadNumber(text, end) || !text.starts_with('/')) return false;
    text.remove_prefix(1);
    if (!ReadNumber(text, total) || !text.empty()) return false;
    if (start > end || end >= total) return false;
    if (length >= 0 && static_cast<std::uint64_t>(length) != end - start + 1) return false;
    return start == s.resumeOffset && end + 1 == total;
}

// A 206 continuing the .part must be of the version the .part began with. This guards against
// servers that honour Range but ignore If-Range.
bool SameVersion(const RequestState& s) {
    const PartMeta& stored = *s.resumeMeta;
    auto same = s.headers.find(stored.isEtag ? "etag" : "last-modified");
    if (same == s.headers.end()) return !stored.isEtag;  // a 206 must repeat the ETag; Last-Modified is optional
    return same->second == stored.validator;
}

// Decides where the final response's body goes, at its first byte (or at its end when empty).
void DecideBodyTarget(RequestState& s) {
    if (s.decided) return;
    s.decided = true;
    long code = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &code);
    s.status = code;
    curl_off_t length = -1;
    curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (s.partPath.empty() || code < 200 || code >= 300) {
        s.bodyToFile = false;
        s.resumeOffset = 0;
        s.expected = length >= 0 ? length : -1;
        if (s.partPath.empty() && length > 0) {
            if (static_cast<std::uint64_t>(length) > s.bodyLimit) {
                s.tooLarge = true;  // refuse before reading it
            } else {
                // One allocation, no regrowth copies; but never more up front than the built-in
                // cap, since the length is only the server's claim (a raised cap grows as bytes come).
                std::uint64_t reserve = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), kBuiltInMaxBody);
                try {
                    s.body.reserve(static_cast<std::size_t>(reserve));
                } catch (const std::exception&) {
                }
            }
        }
        return;
    }
    s.bodyToFile = true;
    bool append = code == 206 && s.resumeOffset > 0;
    if (code == 206 && (!RangeFits(s, length) || (append && !SameVersion(s)))) {
        s.restart = true;  // a part that does not fit our file is useless as a whole file
        return;
    }
    if (!append) {
        // A new .part begins (a 200: the range was ignored or the file changed). Record which
        // version it holds before its first byte, so that no later resume can mix versions.
        // A meta file is there only beside a .part being resumed: the start removed any other.
        if (s.resumeOffset > 0) {
            std::error_code ec;
            std::filesystem::remove(s.metaPath, ec);
        }
        s.resumeOffset = 0;
        if (s.options.resume) {
            if (auto meta = ValidatorOf(s)) WritePartMeta(s.metaPath, *meta);
        }
    }
    if (!s.file.Open(s.partPath, append, s.options.syncToDisk)) s.writeFailed = true;
    s.received = s.resumeOffset;
    s.expected = length >= 0 ? static_cast<std::int64_t>(s.resumeOffset) + length : -1;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<RequestState*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    s.lastByte = Clock::now();
    s.arrived += n;
    if (line.starts_with("HTTP/")) {
        s.headers.clear();  // a new response (after a redirect or a 100 Continue)
        return n;
    }
    auto colon = line.find(':');
    try {
        if (colon == std::string_view::npos) return n;
        std::string name = Lower(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        // A redirect that leaves https for plain http would send the rest in the clear: refused,
        // whichever hop of the chain it comes from. Judged by the scheme alone: curl also follows
        // "http:/host" and "http:host" as plain http.
        if (name == "location" && Lower(value.substr(0, 5)) == "http:") {
            char* current = nullptr;
            curl_easy_getinfo(s.easy, CURLINFO_EFFECTIVE_URL, &current);
            if (current && Lower(std::string(current).substr(0, 8)) == "https://") {
                s.refusedRedirect = value;
                return 0;  // stops the transfer; Complete says why
            }
        }
        s.headers[std::move(name)] = std::move(value);
    } catch (const std::exception&) {  // out of memory: must not unwind through curl
        return 0;
    }
    return n;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<RequestState*>(user);
    size_t n = size * count;
    s.lastByte = Clock::now();
    s.arrived += n;
    DecideBodyTarget(s);
    if (s.restart || s.tooLarge) return 0;  // stops the transfer; Complete says why
    if (s.bodyToFile) {
        if (s.writeFailed || !s.file.Write(data, n)) {
            s.writeFailed = true;
            return 0;  // makes curl stop with a write error
        }
        if (s.options.onFileData) {
            try {
                s.options.onFileData(s.received, data, n);
            } catch (...) {  // must not unwind through curl
                s.writeFailed = true;
                return 0;
            }
        }
    } else if (s.partPath.empty()) {
        if (s.body.size() + n > s.bodyLimit) {  // no length was announced: caught as it grows
            s.tooLarge = true;
            return 0;
        }
        try {
            s.body.append(data, n);
        } catch (const std::exception&) {  // out of memory: must not unwind through curl
            s.tooLarge = true;
            return 0;
        }
    } else if (s.body.size() < kErrorBodyCap) {
        s.body.append(data, std::min(n, kErrorBodyCap - s.body.size()));
    }
    const std::uint64_t received = s.received += n;
    const std::int64_t expected = s.expected;
    if (expected > 0) s.progress = std::min(1.0, static_cast<double>(received) / static_cast<double>(expected));
    return n;
}

void StartTransfer(std::shared_ptr<RequestState> state);

// Takes an ended request off the network thread and hands it to PollAll; the next request of its
// queue starts at once.
void Detach(RequestState& s) {
    Driver& d = D();
    if (s.easy) {
        curl_multi_remove_handle(d.multi, s.easy);
        curl_easy_cleanup(s.easy);
        s.easy = nullptr;
    }
    if (s.headerList) {
        curl_slist_free_all(s.headerList);
        s.headerList = nullptr;
    }
    auto it = std::find_if(d.active.begin(), d.active.end(), [&](auto& p) { return p.get() == &s; });
    if (it == d.active.end()) return;
    std::shared_ptr<RequestState> keep = std::move(*it);
    *it = std::move(d.active.back());
    d.active.pop_back();
    std::shared_ptr<RequestState> next;
    {
        std::lock_guard lock(d.mutex);
        keep->phase = Phase::Ended;
        if (keep->counted) --d.inFlight;
        keep->counted = false;
        if (keep->queue) {
            --keep->queue->running;
            next = TakeFromQueue(*keep->queue);
        }
        d.finished.push_back(std::move(keep));
    }
    d.ended.notify_all();
    FrameLoop::Wake();
    if (next) StartTransfer(std::move(next));
}

// Ends a request that did not complete: body dropped, .part removed unless it is kept for resuming.
void Fail(RequestState& s, WebRequestResult result, std::string error, bool timedOut = false) {
    s.file.Close();
    s.body.clear();
    if (!(s.options.resume && result != WebRequestResult::DataError)) RemovePart(s);
    s.result = result;
    s.error = std::move(error);
    s.timedOut = timedOut;
    Detach(s);
}

// Request headers: the caller's, plus If-Range while resuming.
void SetRequestHeaders(RequestState& s) {
    if (s.headerList) curl_slist_free_all(s.headerList);
    s.headerList = nullptr;
    for (auto& [name, value] : s.options.headers) s.headerList = curl_slist_append(s.headerList, (name + ": " + value).c_str());
    if (s.resumeMeta) s.headerList = curl_slist_append(s.headerList, ("If-Range: " + s.resumeMeta->validator).c_str());
    curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headerList);
    // A plain Range header rather than curl's resume option, which fails on a server that
    // answers 200; we restart from zero then (DecideBodyTarget).
    std::string range = std::to_string(s.resumeOffset) + "-";
    curl_easy_setopt(s.easy, CURLOPT_RANGE, s.resumeOffset > 0 ? range.c_str() : nullptr);  // curl copies it
}

// The answer could not continue the .part: drop it and fetch the whole file again, once.
void Restart(RequestState& s) {
    Driver& d = D();
    curl_multi_remove_handle(d.multi, s.easy);
    s.file.Close();
    RemovePart(s);
    s.resumeOffset = 0;
    s.resumeMeta.reset();
    s.restart = false;
    s.restarted = true;
    s.decided = s.bodyToFile = s.writeFailed = false;
    s.status = 0;
    s.received = 0;
    s.expected = -1;
    s.progress = 0;
    s.headers.clear();
    s.curlError[0] = '\0';
    s.lastByte = Clock::now();
    SetRequestHeaders(s);
    curl_multi_add_handle(d.multi, s.easy);
}

void Complete(RequestState& s, CURLcode code) {
    if (code == CURLE_OK) DecideBodyTarget(s);  // an empty body never reached the write callback
    long status = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
    s.status = status;
    if (s.restart) {
        if (!s.restarted) return Restart(s);
        return Fail(s, WebRequestResult::ConnectionError,
                    "the server answered a range that does not continue the file (status " + std::to_string(status) + ")");
    }
    if (s.tooLarge) {
        std::string size = s.expected >= 0 ? std::to_string(s.expected) + " bytes" : "more bytes";
        return Fail(s, WebRequestResult::DataError,
                    "body too large: the answer has " + size + ", over the in-memory limit of " + Megabytes(s.bodyLimit) +
                        " (WebRequestSettings::maxBodyBytes); download it to a file instead");
    }
    if (!s.refusedRedirect.empty())
        return Fail(s, WebRequestResult::ConnectionError,
                    "refused a redirect from https to plain http (" + s.refusedRedirect + ")");
    if (code != CURLE_OK) {
        if (s.writeFailed || code == CURLE_WRITE_ERROR)
            return Fail(s, WebRequestResult::DataError, "could not write " + s.partPath);
        if (code == CURLE_OPERATION_TIMEDOUT)  // we only hand curl the connect limit
            return Fail(s, WebRequestResult::ConnectionError,
                        "connect limit of " + Seconds(s.connectLimit) + " reached: " + s.curlError, true);
        std::string text = s.curlError[0] ? s.curlError : curl_easy_strerror(code);
        return Fail(s, WebRequestResult::ConnectionError, text);
    }
    // 416 to a resume: the .part is as long as the remote file or longer, so it is not a head of it.
    // Fetched again whole, once.
    if (status == 416 && s.resumeMeta && !s.restarted) return Restart(s);
    if (status < 200 || status >= 300) {
        s.file.Close();
        // 416: our .part does not fit what the server holds; keeping it would fail every retry.
        if (!s.options.resume || status == 416) RemovePart(s);
        s.result = WebRequestResult::ProtocolError;
        s.error = "HTTP status " + std::to_string(status);
        Detach(s);
        return;
    }
    if (s.bodyToFile) {
        if (s.writeFailed) return Fail(s, WebRequestResult::DataError, "could not write " + s.partPath);
        if (s.expected >= 0 && s.received != static_cast<std::uint64_t>(s.expected)) {
            return Fail(s, WebRequestResult::ConnectionError,
                        "body incomplete: " + std::to_string(s.received) + " of " + std::to_string(s.expected) + " bytes");
        }
        // Flushed before the rename, so a crash never leaves a renamed file with missing bytes.
        bool ok = s.file.Finish(s.options.syncToDisk);
        std::error_code ec;
        if (ok && s.options.placeFile) {
            std::string refusal;
            try {
                refusal = s.options.placeFile(s.partPath, s.file.Size());
            } catch (const std::exception& e) {
                refusal = std::string("the downloaded file was refused: ") + e.what();
            } catch (...) {
                refusal = "the downloaded file was refused";
            }
            if (!refusal.empty()) return Fail(s, WebRequestResult::DataError, std::move(refusal));
        } else {
            if (ok) std::filesystem::rename(s.partPath, s.options.downloadPath, ec);
            if (!ok || ec) return Fail(s, WebRequestResult::DataError, "could not write " + s.options.downloadPath);
        }
        // Only a resumable download writes a meta file (DecideBodyTarget).
        if (s.options.resume) std::filesystem::remove(s.metaPath, ec);
    }
    s.result = WebRequestResult::Success;
    s.progress = 1;
    Detach(s);
}

void ReadFinished() {
    Driver& d = D();
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(d.multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        RequestState* s = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &s);
        CURLcode code = msg->data.result;
        if (s) Complete(*s, code);
    }
}

// Our own stall, total and rate limits: curl's low-speed check counts in whole seconds only.
void CheckLimits() {
    Driver& d = D();
    auto now = Clock::now();
    for (std::size_t i = 0; i < d.active.size();) {
        RequestState& s = *d.active[i];
        double sinceByte = std::chrono::duration<double>(now - s.lastByte).count();
        double total = std::chrono::duration<double>(now - s.started).count();
        double inWindow = std::chrono::duration<double>(now - s.windowStart).count();
        if (s.totalLimit > 0 && total >= s.totalLimit) {
            Fail(s, WebRequestResult::ConnectionError, "total limit of " + Seconds(s.totalLimit) + " reached", true);
        } else if (sinceByte >= s.stallLimit) {
            Fail(s, WebRequestResult::ConnectionError,
                 "stall limit of " + Seconds(s.stallLimit) + " reached: no data arrived", true);
        } else if (s.minRate > 0 && inWindow >= s.rateWindow) {
            // Each window must bring minRate bytes a second; a request that ends sooner never meets
            // the check.
            const std::uint64_t got = s.arrived - s.arrivedAtWindowStart;
            if (static_cast<double>(got) < s.minRate * s.rateWindow) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "rate limit of %g bytes/s over %g s reached: %llu bytes arrived in the last %.3g s",
                              s.minRate, s.rateWindow, static_cast<unsigned long long>(got), inWindow);
                Fail(s, WebRequestResult::ConnectionError, buf, true);
                continue;
            }
            s.windowStart = now;
            s.arrivedAtWindowStart = s.arrived;
            ++i;
        } else {
            ++i;
        }
    }
}

double Pick(double own, double global, double builtIn) { return own > 0 ? own : global > 0 ? global : builtIn; }

// On the network thread: picks up a .part to resume, sets up the transfer and hands it to curl.
void StartTransfer(std::shared_ptr<RequestState> state) {
    Driver& d = D();
    RequestState* s = state.get();
    s->started = s->lastByte = s->windowStart = Clock::now();
    d.active.push_back(std::move(state));

    if (!s->options.downloadPath.empty()) {
        s->partPath = detail::PartPathFor(s->options.downloadPath);
        s->metaPath = s->partPath + ".meta";
        std::error_code ec;
        if (s->options.resume) {
            auto size = std::filesystem::file_size(s->partPath, ec);
            auto meta = ReadPartMeta(s->metaPath);
            // Only a .part whose version is known, and of this URL, can be continued.
            if (!ec && size > 0 && meta && meta->url == s->url) {
                s->resumeOffset = size;
                s->resumeMeta = std::move(meta);
            }
        }
        // Never join a stale .part to new bytes. Without resume the .part is truncated when the
        // body starts and removed when the request fails, so only its meta file must go now.
        // Looked for first: removing a name takes its folder's write lock even when the name is
        // not there, and every small download would pay for it.
        if (s->resumeOffset == 0 && s->options.resume) RemovePart(*s);
        else if (s->resumeOffset == 0 && ::access(s->metaPath.c_str(), F_OK) == 0) std::filesystem::remove(s->metaPath, ec);
    }

    CURL* e = curl_easy_init();
    if (!e) return Fail(*s, WebRequestResult::ConnectionError, "the network layer could not start a transfer");
    s->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, s->url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, s);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s->curlError);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request begun on https never follows a redirect to plain http (HeaderCallback also
    // refuses one later in a chain that began on http).
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, s->https ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, s->redirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(s->redirects, 0)));
    // Clamped so that a huge setting ("wait forever") never overflows the conversion.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::clamp(s->connectLimit * 1000, 1.0, 1e12)));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s->caBundle.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, s->caBundle.c_str());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, s);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, s);
    SetRequestHeaders(*s);
    if (curl_multi_add_handle(d.multi, e) != CURLM_OK)
        Fail(*s, WebRequestResult::ConnectionError, "the network layer could not start a transfer");
}

// Takes what the main thread asked for: aborts first, then the requests that may start.
void TakeRequests() {
    Driver& d = D();
    std::vector<std::shared_ptr<RequestState>> start, abort;
    {
        std::lock_guard lock(d.mutex);
        abort.swap(d.aborts);
        for (auto& s : d.incoming) {
            if (s->phase != Phase::Waiting) continue;
            s->phase = Phase::Running;
            start.push_back(std::move(s));
        }
        d.incoming.clear();
        std::erase_if(d.queues, [&](const std::shared_ptr<QueueState>& q) {
            while (auto s = TakeFromQueue(*q)) start.push_back(std::move(s));
            q->listed = !q->waiting.empty();
            return !q->listed;
        });
    }
    for (auto& s : abort) {
        bool running = std::any_of(d.active.begin(), d.active.end(), [&](auto& a) { return a == s; });
        if (running) Fail(*s, WebRequestResult::Aborted, "aborted");
    }
    for (auto& s : start) StartTransfer(std::move(s));
}

// Time the network thread spent inside callbacks (a download's flush to disk, a bundle's final
// hash) is time no transfer could be read: it does not count against any stall or rate limit.
void ForgiveBusyTime(Clock::duration busy) {
    if (busy < std::chrono::milliseconds(50)) return;
    const auto now = Clock::now();
    for (auto& s : D().active) {
        s->lastByte = std::min(now, s->lastByte + busy);
        s->windowStart = std::min(now, s->windowStart + busy);
    }
}

void NetworkThread() {
    Driver& d = D();
    for (;;) {
        const auto busyFrom = Clock::now();
        TakeRequests();
        int running = 0;
        curl_multi_perform(d.multi, &running);
        ReadFinished();
        ForgiveBusyTime(Clock::now() - busyFrom);
        CheckLimits();
        // Idle: sleep until the main thread wakes us. Running: wake for curl's timers and our limits.
        int waitMs = 1000;
        if (!d.active.empty()) {
            long curlMs = -1;
            curl_multi_timeout(d.multi, &curlMs);
            waitMs = curlMs < 0 ? kLimitCheckMs : static_cast<int>(std::min<long>(curlMs, kLimitCheckMs));
        }
        if (waitMs > 0) curl_multi_poll(d.multi, nullptr, 0, waitMs, nullptr);
    }
}

// Tells the network thread that there is something to take.
void Wake() { curl_multi_wakeup(D().multi); }

}  // namespace

// --- queue ---

WebRequestQueue::WebRequestQueue(int maxConcurrent) : state_(std::make_shared<QueueState>()) {
    state_->limit = std::max(1, maxConcurrent);
}

int WebRequestQueue::MaxConcurrent() const { return state_ ? state_->limit : 0; }

void WebRequestQueue::AbortWaiting() {
    if (!state_) return;
    Driver& d = D();
    std::deque<std::shared_ptr<RequestState>> waiting;
    {
        std::lock_guard lock(d.mutex);
        waiting.swap(state_->waiting);
        for (auto& s : waiting) {
            if (s->phase != Phase::Waiting) continue;
            s->phase = Phase::Cancelled;
            s->result = WebRequestResult::Aborted;
            s->error = "aborted before it started";
        }
    }
    for (auto& s : waiting) {
        if (s->done) continue;
        s->done = true;
        if (!s->waiters.empty()) d.toResume.push_back(s);
    }
}

// --- awaiter ---

WebRequestAwaiter::WebRequestAwaiter(std::shared_ptr<RequestState> state) : state_(std::move(state)) {}

WebRequestAwaiter::WebRequestAwaiter(WebRequestAwaiter&& o) noexcept : state_(std::move(o.state_)) {}

WebRequestAwaiter::~WebRequestAwaiter() {
    if (registered_ && state_) std::erase(state_->waiters, this);
}

bool WebRequestAwaiter::await_ready() const noexcept { return !state_ || state_->done; }

void WebRequestAwaiter::await_suspend(std::coroutine_handle<> h) {
    handle_ = h;
    registered_ = true;
    state_->waiters.push_back(this);
}

// --- request ---

WebRequest::WebRequest() = default;
WebRequest::WebRequest(WebRequest&&) noexcept = default;
WebRequest& WebRequest::operator=(WebRequest&& o) noexcept {
    if (this != &o) {
        Abort();
        state_ = std::move(o.state_);
    }
    return *this;
}
WebRequest::~WebRequest() { Abort(); }

namespace {
std::function<void()>& FirstRequestHook() {
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void WebRequest::BeforeFirstRequest(std::function<void()> hook) { FirstRequestHook() = std::move(hook); }

WebRequest WebRequest::Get(std::string url, WebRequestOptions options) {
    if (auto hook = std::move(FirstRequestHook())) {
        FirstRequestHook() = nullptr;
        hook();
    }
    WebRequest r;
    auto s = std::make_shared<RequestState>();
    r.state_ = s;
    s->url = std::move(url);
    s->options = std::move(options);
    const WebRequestSettings& own = s->options.settings;
    const WebRequestSettings& global = D().defaults;
    s->connectLimit = Pick(own.connectTimeout, global.connectTimeout, kBuiltInConnect);
    s->stallLimit = Pick(own.stallTimeout, global.stallTimeout, kBuiltInStall);
    s->totalLimit = Pick(own.totalTimeout, global.totalTimeout,
                         s->options.downloadPath.empty() ? kBuiltInTotalInMemory : kBuiltInTotalToFile);
    const double rate = own.minRate != 0 ? own.minRate : global.minRate != 0 ? global.minRate : kBuiltInMinRate;
    s->minRate = rate > 0 ? rate : 0;
    s->rateWindow = Pick(own.minRateWindow, global.minRateWindow, kBuiltInMinRateWindow);
    s->bodyLimit = own.maxBodyBytes ? own.maxBodyBytes : global.maxBodyBytes ? global.maxBodyBytes : kBuiltInMaxBody;
    s->redirects = own.maxRedirects != 0 ? own.maxRedirects : global.maxRedirects != 0 ? global.maxRedirects : kBuiltInRedirects;
    s->caBundle = !own.caBundle.empty() ? own.caBundle : global.caBundle;
    s->queue = s->options.queue.state_;

    auto failAtOnce = [&](std::string why) {
        s->result = WebRequestResult::ConnectionError;
        s->error = std::move(why);
        s->phase = Phase::Ended;
        s->done = true;
        return std::move(r);
    };
    std::string lowerUrl = Lower(s->url.substr(0, 8));
    if (!lowerUrl.starts_with("http://") && !lowerUrl.starts_with("https://"))
        return failAtOnce("only http and https URLs can be requested: " + s->url);
    s->https = lowerUrl.starts_with("https://");
    // curl reads the URL and the header lines as C strings: a NUL would cut them short, and a
    // line break in a header would smuggle extra header lines into the request.
    if (s->url.find('\0') != std::string::npos) return failAtOnce("a URL cannot hold a NUL character");
    for (auto& [name, value] : s->options.headers) {
        if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return failAtOnce("the request header \"" + name + "\" holds a line break or NUL; remove it");
    }
    if (!EnsureDriver()) return failAtOnce("the network layer could not start");
    Driver& d = D();
    if (std::this_thread::get_id() == d.networkThread)
        return failAtOnce("a request cannot be started from inside a transfer callback");
    {
        std::lock_guard lock(d.mutex);
        if (s->queue) {
            s->queue->waiting.push_back(s);
            if (!s->queue->listed) d.queues.push_back(s->queue);
            s->queue->listed = true;
        } else {
            s->counted = true;
            ++d.inFlight;
            d.incoming.push_back(s);
        }
    }
    Wake();
    return r;
}

void WebRequest::PollAll() {
    Driver& d = D();
    std::vector<std::shared_ptr<RequestState>> ended;
    {
        std::lock_guard lock(d.mutex);
        ended.swap(d.finished);
    }
    for (auto& s : ended) {
        if (s->done) continue;  // aborted, and reported so already
        s->done = true;
        if (!s->waiters.empty()) d.toResume.push_back(std::move(s));
    }
    // Resuming may start, finish or destroy other requests and awaiters, so each waiter is taken
    // off its list before its coroutine runs.
    while (!d.toResume.empty()) {
        std::shared_ptr<RequestState> s = std::move(d.toResume.front());
        d.toResume.pop_front();
        while (!s->waiters.empty()) {
            WebRequestAwaiter* a = s->waiters.front();
            s->waiters.erase(s->waiters.begin());
            a->registered_ = false;
            a->handle_.resume();
        }
    }
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard lock(d.mutex);
        posted.swap(d.posted);
    }
    for (auto& fn : posted) fn();
}

void WebRequest::RunOnMainThread(std::function<void()> fn) {
    Driver& d = D();
    {
        std::lock_guard lock(d.mutex);
        d.posted.push_back(std::move(fn));
    }
    d.ended.notify_all();
    FrameLoop::Wake();
}

void WebRequest::WaitForActivity(int maxMs) {
    Driver& d = D();
    if (!d.multi || !d.toResume.empty()) return;
    std::unique_lock lock(d.mutex);
    d.ended.wait_for(lock, std::chrono::milliseconds(std::max(maxMs, 0)),
                     [&] { return !d.finished.empty() || !d.posted.empty(); });
}

std::size_t WebRequest::InFlightCount() {
    Driver& d = D();
    std::lock_guard lock(d.mutex);
    return d.inFlight;
}

void WebRequest::SetDefaultSettings(const WebRequestSettings& settings) { D().defaults = settings; }
WebRequestSettings WebRequest::DefaultSettings() { return D().defaults; }

void WebRequest::Abort() {
    if (!state_ || state_->done) return;
    Driver& d = D();
    RequestState& s = *state_;
    {
        std::unique_lock lock(d.mutex);
        if (s.phase == Phase::Waiting) {
            // Not begun: no file or connection was touched yet.
            s.phase = Phase::Cancelled;
            if (s.counted) --d.inFlight;
            s.counted = false;
            s.result = WebRequestResult::Aborted;
            s.error = "aborted";
        } else if (s.phase == Phase::Running) {
            // The network thread ends it (closing its connection and files) before we go on, so
            // nothing of it is left behind once Abort returns.
            d.aborts.push_back(state_);
            Wake();
            d.ended.wait(lock, [&] { return s.phase == Phase::Ended; });
        }
    }
    s.done = true;
    if (!s.waiters.empty()) d.toResume.push_back(state_);
}

namespace {
const std::string kEmpty;
}

// What the network thread writes is read only once the request is done, after the hand-over.
const std::string& WebRequest::Url() const { return state_ ? state_->url : kEmpty; }
bool WebRequest::IsDone() const { return !state_ || state_->done; }
WebRequestResult WebRequest::Result() const {
    if (!state_) return WebRequestResult::Aborted;
    return state_->done ? state_->result : WebRequestResult::InProgress;
}
bool WebRequest::TimedOut() const { return state_ && state_->done && state_->timedOut; }
double WebRequest::TotalLimit() const { return state_ ? state_->totalLimit : 0; }
long WebRequest::Status() const { return state_ ? state_->status.load() : 0; }
const std::string& WebRequest::Error() const { return state_ && state_->done ? state_->error : kEmpty; }
const std::string& WebRequest::Text() const { return state_ && state_->done ? state_->body : kEmpty; }
std::span<const std::uint8_t> WebRequest::Bytes() const {
    const std::string& b = Text();
    return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}
std::string WebRequest::ResponseHeader(const std::string& name) const {
    if (!state_ || !state_->done) return {};
    auto it = state_->headers.find(Lower(name));
    return it == state_->headers.end() ? std::string() : it->second;
}
std::uint64_t WebRequest::BytesReceived() const { return state_ ? state_->received.load() : 0; }
std::int64_t WebRequest::ExpectedBytes() const { return state_ ? state_->expected.load() : -1; }
double WebRequest::DownloadProgress() const { return state_ ? state_->progress.load() : 0; }

}  // namespace engine::net
