// Web requests over libcurl's multi interface, driven by socket events: curl tells us which
// sockets and which timer to watch, an epoll set collects readiness, and PollAll hands only the
// ready sockets back to curl, so a tick with many idle requests costs one epoll_wait.
#include "engine/net/WebRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/net/PartFile.h"

namespace engine::net {

namespace {
using Clock = std::chrono::steady_clock;

constexpr double kBuiltInConnect = 10.0;
constexpr double kBuiltInStall = 30.0;
// Every request ends by a total limit, so that a server dripping a byte every few seconds (never
// stalling) cannot hold the boot for ever. Bodies held in memory are the configuration files,
// a few KB to a few MB: on a weak 2G/EDGE link (about 6 KB/s, seconds of latency) even 500 KB
// arrives within 90 s, and two minutes is about as long as a player watches a launcher that
// does not move. Downloads to a file are the content bundles, tens of MB: 30 minutes fetch
// 100 MB at 0.5 Mbit/s, and a download cut by the limit resumes from its .part file.
constexpr double kBuiltInTotalInMemory = 120.0;
constexpr double kBuiltInTotalToFile = 1800.0;
constexpr int kBuiltInRedirects = 5;
constexpr std::uint64_t kBuiltInMaxBody = 64u << 20;
constexpr std::size_t kErrorBodyCap = 1 << 20;  // error documents of file downloads kept in memory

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

struct RequestState {
    std::string url;
    WebRequestOptions options;
    double connectLimit = kBuiltInConnect, stallLimit = kBuiltInStall, totalLimit = 0;
    std::uint64_t bodyLimit = kBuiltInMaxBody;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char curlError[CURL_ERROR_SIZE] = {};

    bool done = false;
    bool timedOut = false;
    WebRequestResult result = WebRequestResult::InProgress;
    long status = 0;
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

    std::uint64_t received = 0;  // body bytes of this response (plus the kept resume offset)
    std::int64_t expected = -1;
    double progress = 0;

    Clock::time_point started, lastByte;

    std::vector<WebRequestAwaiter*> waiters;
};

}  // namespace detail

using detail::PartMeta;
using detail::ReadPartMeta;
using detail::WritePartMeta;
using detail::RequestState;

namespace {

struct Driver {
    CURLM* multi = nullptr;
    int epfd = -1;
    bool timerArmed = false;
    Clock::time_point timerDue;
    std::vector<std::shared_ptr<RequestState>> active;
    std::deque<std::shared_ptr<RequestState>> toResume;
    WebRequestSettings defaults;
    bool inCurl = false;  // inside a curl call; no re-entry
};

Driver& D() {
    static auto* d = new Driver();  // lives to the end of the process
    return *d;
}

int SocketCallback(CURL*, curl_socket_t s, int what, void*, void* socketp) {
    Driver& d = D();
    epoll_event ev{};
    ev.data.fd = s;
    if (what == CURL_POLL_REMOVE) {
        epoll_ctl(d.epfd, EPOLL_CTL_DEL, s, nullptr);
        curl_multi_assign(d.multi, s, nullptr);
        return 0;
    }
    ev.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    if (socketp) {
        epoll_ctl(d.epfd, EPOLL_CTL_MOD, s, &ev);
    } else {
        if (epoll_ctl(d.epfd, EPOLL_CTL_ADD, s, &ev) != 0 && errno == EEXIST) epoll_ctl(d.epfd, EPOLL_CTL_MOD, s, &ev);
        curl_multi_assign(d.multi, s, reinterpret_cast<void*>(1));
    }
    return 0;
}

int TimerCallback(CURLM*, long timeoutMs, void*) {
    Driver& d = D();
    if (timeoutMs < 0) {
        d.timerArmed = false;
    } else {
        d.timerArmed = true;
        d.timerDue = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    return 0;
}

bool EnsureDriver() {
    Driver& d = D();
    if (d.multi) return true;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    d.epfd = epoll_create1(EPOLL_CLOEXEC);
    if (d.epfd < 0) return false;
    d.multi = curl_multi_init();
    if (!d.multi) return false;
    curl_multi_setopt(d.multi, CURLMOPT_SOCKETFUNCTION, SocketCallback);
    curl_multi_setopt(d.multi, CURLMOPT_TIMERFUNCTION, TimerCallback);
    // Requests advance once per frame without anyone having to remember to poll them.
    FrameLoop::AddHook(FramePhase::BeforeUpdate, [] { WebRequest::PollAll(); });
    return true;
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
    s.received += n;
    if (s.expected > 0) s.progress = std::min(1.0, static_cast<double>(s.received) / static_cast<double>(s.expected));
    return n;
}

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
    if (it != d.active.end()) {
        std::shared_ptr<RequestState> keep = *it;
        d.active.erase(it);
        if (!keep->waiters.empty()) d.toResume.push_back(keep);
    }
}

// Ends a request that did not complete: body dropped, .part removed unless it is kept for resuming.
void Fail(RequestState& s, WebRequestResult result, std::string error, bool timedOut = false) {
    s.file.Close();
    s.body.clear();
    if (!(s.options.resume && result != WebRequestResult::DataError)) RemovePart(s);
    s.result = result;
    s.error = std::move(error);
    s.timedOut = timedOut;
    s.done = true;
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
        s.done = true;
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
    s.done = true;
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

// Our own stall and total limits: curl's low-speed check counts in whole seconds only.
void CheckLimits() {
    Driver& d = D();
    auto now = Clock::now();
    for (std::size_t i = 0; i < d.active.size();) {
        RequestState& s = *d.active[i];
        double sinceByte = std::chrono::duration<double>(now - s.lastByte).count();
        double total = std::chrono::duration<double>(now - s.started).count();
        if (s.totalLimit > 0 && total >= s.totalLimit) {
            Fail(s, WebRequestResult::ConnectionError, "total limit of " + Seconds(s.totalLimit) + " reached", true);
        } else if (sinceByte >= s.stallLimit) {
            Fail(s, WebRequestResult::ConnectionError,
                 "stall limit of " + Seconds(s.stallLimit) + " reached: no data arrived", true);
        } else {
            ++i;
        }
    }
}

void Drive(curl_socket_t socket, int mask) {
    Driver& d = D();
    int running = 0;
    d.inCurl = true;
    curl_multi_socket_action(d.multi, socket, mask, &running);
    d.inCurl = false;
}

double Pick(double own, double global, double builtIn) { return own > 0 ? own : global > 0 ? global : builtIn; }

}  // namespace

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
    s->bodyLimit = own.maxBodyBytes ? own.maxBodyBytes : global.maxBodyBytes ? global.maxBodyBytes : kBuiltInMaxBody;
    int redirects = own.maxRedirects != 0 ? own.maxRedirects : global.maxRedirects != 0 ? global.maxRedirects : kBuiltInRedirects;
    std::string ca = !own.caBundle.empty() ? own.caBundle : global.caBundle;
    s->started = s->lastByte = Clock::now();

    auto failAtOnce = [&](std::string why) {
        s->result = WebRequestResult::ConnectionError;
        s->error = std::move(why);
        s->done = true;
        return std::move(r);
    };
    std::string lowerUrl = Lower(s->url.substr(0, 8));
    if (!lowerUrl.starts_with("http://") && !lowerUrl.starts_with("https://"))
        return failAtOnce("only http and https URLs can be requested: " + s->url);
    // curl reads the URL and the header lines as C strings: a NUL would cut them short, and a
    // line break in a header would smuggle extra header lines into the request.
    if (s->url.find('\0') != std::string::npos) return failAtOnce("a URL cannot hold a NUL character");
    for (auto& [name, value] : s->options.headers) {
        if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return failAtOnce("the request header \"" + name + "\" holds a line break or NUL; remove it");
    }
    if (!EnsureDriver()) return failAtOnce("the network layer could not start");
    if (D().inCurl) return failAtOnce("a request cannot be started from inside a transfer callback");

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
        if (s->resumeOffset == 0 && s->options.resume) RemovePart(*s);
        else if (s->resumeOffset == 0) std::filesystem::remove(s->metaPath, ec);
    }

    CURL* e = curl_easy_init();
    s->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, s->url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, s.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s->curlError);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request begun on https never follows a redirect to plain http (HeaderCallback also
    // refuses one later in a chain that began on http).
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, lowerUrl.starts_with("https://") ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, redirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(redirects, 0)));
    // Clamped so that a huge setting ("wait forever") never overflows the conversion.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::clamp(s->connectLimit * 1000, 1.0, 1e12)));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, s.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, s.get());
    SetRequestHeaders(*s);

    D().active.push_back(s);
    curl_multi_add_handle(D().multi, e);
    Drive(CURL_SOCKET_TIMEOUT, 0);  // start connecting now rather than at the next tick
    return r;
}

void WebRequest::PollAll() {
    Driver& d = D();
    if (d.multi && !d.inCurl) {
        epoll_event events[64];
        int n = epoll_wait(d.epfd, events, 64, 0);
        for (int i = 0; i < n; ++i) {
            int mask = 0;
            if (events[i].events & EPOLLIN) mask |= CURL_CSELECT_IN;
            if (events[i].events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
            if (events[i].events & (EPOLLERR | EPOLLHUP)) mask |= CURL_CSELECT_ERR;
            Drive(events[i].data.fd, mask);
        }
        if (d.timerArmed && Clock::now() >= d.timerDue) {
            d.timerArmed = false;
            Drive(CURL_SOCKET_TIMEOUT, 0);
        }
        ReadFinished();
        CheckLimits();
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
}

void WebRequest::WaitForActivity(int maxMs) {
    Driver& d = D();
    if (!d.multi || !d.toResume.empty()) return;
    int wait = maxMs;
    if (d.timerArmed) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.timerDue - Clock::now()).count();
        wait = static_cast<int>(std::clamp<long long>(ms, 0, maxMs));
    }
    epoll_event ev;
    epoll_wait(d.epfd, &ev, 1, wait);  // level-triggered: the event stays for PollAll
}

std::size_t WebRequest::InFlightCount() { return D().active.size(); }

void WebRequest::SetDefaultSettings(const WebRequestSettings& settings) { D().defaults = settings; }
WebRequestSettings WebRequest::DefaultSettings() { return D().defaults; }

void WebRequest::Abort() {
    if (!state_ || state_->done) return;
    Fail(*state_, WebRequestResult::Aborted, "aborted");
}

namespace {
const std::string kEmpty;
}

const std::string& WebRequest::Url() const { return state_ ? state_->url : kEmpty; }
bool WebRequest::IsDone() const { return !state_ || state_->done; }
WebRequestResult WebRequest::Result() const { return state_ ? state_->result : WebRequestResult::Aborted; }
bool WebRequest::TimedOut() const { return state_ && state_->timedOut; }
double WebRequest::TotalLimit() const { return state_ ? state_->totalLimit : 0; }
long WebRequest::Status() const { return state_ ? state_->status : 0; }
const std::string& WebRequest::Error() const { return state_ ? state_->error : kEmpty; }
const std::string& WebRequest::Text() const { return state_ ? state_->body : kEmpty; }
std::span<const std::uint8_t> WebRequest::Bytes() const {
    const std::string& b = Text();
    return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}
std::string WebRequest::ResponseHeader(const std::string& name) const {
    if (!state_) return {};
    auto it = state_->headers.find(Lower(name));
    return it == state_->headers.end() ? std::string() : it->second;
}
std::uint64_t WebRequest::BytesReceived() const { return state_ ? state_->received : 0; }
std::int64_t WebRequest::ExpectedBytes() const { return state_ ? state_->expected : -1; }
double WebRequest::DownloadProgress() const { return state_ ? state_->progress : 0; }

}  // namespace engine::net
