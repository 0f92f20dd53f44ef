#pragma once
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/Export.h"

namespace engine::net {

// Time limits and transport settings of a request. A zero or empty field means "use the
// process-wide default" (WebRequest::SetDefaultSettings), and a zero there means the built-in
// value written beside the field.
struct WebRequestSettings {
    double connectTimeout = 0;  // seconds to connect (TLS handshake included); built-in 10
    double stallTimeout = 0;    // seconds without a single byte before the request is aborted; built-in 30
    // Seconds for the whole request; built-in 120 for a body held in memory, 1800 for a download
    // to a file (which resumes from its .part when it is cut).
    double totalTimeout = 0;
    // A transfer that brings fewer than minRate bytes per second, averaged over each minRateWindow
    // seconds from its start, is ended (a time limit). Built-in 128 B/s over 60 s;
    // a negative minRate: no floor. The stall limit alone misses a server that drips a byte every
    // 20 s; the floor ends it within a minute, while GPRS, the slowest link a phone still falls
    // back to (2-5 KB/s in practice), gives each of eight parallel downloads several times more,
    // and a minute rides out a cell handover or a tunnel where nothing arrives for a while.
    double minRate = 0;
    double minRateWindow = 0;
    int maxRedirects = 0;       // redirects followed; built-in 5; negative: follow none
    // Largest body held in memory; a longer answer fails (DataError) as soon as that is known,
    // without reading the rest. Bodies streamed to a file (downloadPath) have no such cap.
    std::uint64_t maxBodyBytes = 0;  // built-in 64 MB
    std::string caBundle;       // PEM file of trusted certificate authorities; built-in: the system's
};

namespace detail {
struct RequestState;
struct QueueState;
}  // namespace detail

class WebRequest;

// Requests given the same queue run at most `maxConcurrent` at a time, in the order they were
// started; each one that ends starts the next at once on the network thread, so a queue of small
// files moves as fast as the network allows, whatever the frame rate. Copies share the queue.
// Main thread only.
class TOMEVA_API WebRequestQueue {
public:
    WebRequestQueue() = default;  // no queue: a request starts at once
    explicit WebRequestQueue(int maxConcurrent);
    bool IsValid() const { return static_cast<bool>(state_); }
    int MaxConcurrent() const;
    // Ends every request still waiting for a slot (Result() Aborted, resumed on the next PollAll);
    // running ones go on.
    void AbortWaiting();

private:
    friend class WebRequest;
    std::shared_ptr<detail::QueueState> state_;
};

struct WebRequestOptions {
    std::vector<std::pair<std::string, std::string>> headers;  // extra request headers
    // When set, a successful (2xx) body is streamed to downloadPath + ".part" (for a name near
    // the file system's 255-byte limit, a hidden name of fixed length beside it) and renamed onto
    // downloadPath only once it is complete, so a failed download never leaves a file that looks
    // whole. Error bodies (non-2xx) stay in memory instead, so they can be read as text.
    std::string downloadPath;
    // With downloadPath: continue a "<downloadPath>.part" left by an earlier attempt with a Range
    // request, and keep the .part file when this attempt fails. "<downloadPath>.part.meta" keeps
    // the validator (ETag, else Last-Modified) of the response that began the .part; the resume
    // sends it as If-Range, so bytes of a newer version are never joined to it: a server that
    // answers 200 (range ignored or file changed) makes the download start again from zero, and
    // so do a .part whose version is unknown, a 416 (the .part is longer than the remote file)
    // and a 206 whose Content-Range does not continue the .part to the end of the file.
    bool resume = false;
    // With downloadPath: flush the file to disk before it is renamed into place, so a crash
    // right after never leaves a renamed file with missing bytes. Write-back is started as the
    // bytes arrive, so the final flush has little left to do.
    bool syncToDisk = true;
    // With downloadPath: sees every body byte as it is written to the .part file, in order, with
    // the file offset of its first byte (bytes already in a resumed .part are not passed again;
    // an offset of 0 means the file starts over). Runs on the network thread, so it must touch
    // only what it owns; a throw fails the download (DataError). Lets a caller hash or inspect a
    // download as it streams.
    std::function<void(std::uint64_t offset, const char* data, std::size_t size)> onFileData;
    // With downloadPath: called once the whole body is in the .part file (flushed first when
    // syncToDisk), in place of the rename onto downloadPath, with the .part's path and size. It
    // moves the file where the caller keeps it and returns nothing, or returns why it refused
    // the file; then the .part is removed and the request fails (DataError) with that reason.
    // Lets a caller check a download and move it to its final place in one rename. Runs on the
    // network thread (like onFileData), before the request is reported done; a throw counts as a
    // refusal.
    std::function<std::string(const std::string& partPath, std::uint64_t size)> placeFile;
    WebRequestSettings settings;
    // Runs the request in this queue's turn (none: at once). Its time limits count from its start.
    WebRequestQueue queue;
};

enum class WebRequestResult {
    InProgress,
    Success,          // transfer complete and HTTP status 2xx
    ConnectionError,  // could not connect, TLS failure, a time limit, connection lost mid-body
    ProtocolError,    // the server answered with a status that is not 2xx (the body is kept)
    DataError,        // the body could not be written to its file, or was over maxBodyBytes
    Aborted,          // destroyed or aborted before it finished
};


// Awaiter of a web request: `co_await request` suspends until PollAll sees the request finish and
// resumes the coroutine there (on the main thread). An awaiter destroyed while suspended (its
// coroutine was destroyed) deregisters, so that coroutine is never resumed.
class TOMEVA_API WebRequestAwaiter {
public:
    explicit WebRequestAwaiter(std::shared_ptr<detail::RequestState> state);
    WebRequestAwaiter(WebRequestAwaiter&& other) noexcept;  // only before it suspends
    WebRequestAwaiter(const WebRequestAwaiter&) = delete;
    WebRequestAwaiter& operator=(const WebRequestAwaiter&) = delete;
    ~WebRequestAwaiter();

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() noexcept {}

private:
    friend class WebRequest;
    std::shared_ptr<detail::RequestState> state_;
    std::coroutine_handle<> handle_;
    bool registered_ = false;
};

// One HTTP(S) GET over libcurl's multi interface. Starting never blocks; transfers advance on a
// network thread as fast as the network allows (kept-alive connections are reused), while their
// outcome reaches the main thread only inside WebRequest::PollAll, which the frame loop calls once
// per frame and, woken by a request that ends, between frames: IsDone, the result, the body and
// the headers change there, and awaiting coroutines resume there. Progress (BytesReceived,
// DownloadProgress) may be read at any time.
// TLS certificates are always verified. Only http and https URLs (and redirects to them) are
// followed, and never a redirect from https to plain http. Destroying a request that is still
// running aborts it. Main thread only, except the callbacks of WebRequestOptions.
class TOMEVA_API WebRequest {
public:
    WebRequest();  // an empty request (IsValid() false)
    ~WebRequest();
    WebRequest(WebRequest&& other) noexcept;
    WebRequest& operator=(WebRequest&& other) noexcept;
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Starts a GET of `url`. A request that cannot even start (bad URL scheme, file that cannot
    // be opened) is returned already done and failed, with its reason in Error().
    static WebRequest Get(std::string url, WebRequestOptions options = {});
    // Runs `hook` once, on the calling thread, just before the process's next request starts: a
    // program can start a local server only when something asks it for a file.
    static void BeforeFirstRequest(std::function<void()> hook);

    // Reports the requests that ended since the last call as done, then resumes the coroutines
    // awaiting them. Never blocks. The first request registers it as a FrameLoop hook
    // (BeforeUpdate and BetweenFrames), so each frame calls it and a request that ends between
    // frames is reported at once; tools without a frame loop call it.
    static void PollAll();
    // Blocks until some request has ended, at most `maxMs` milliseconds (for tools and tests that
    // pump PollAll in a loop).
    static void WaitForActivity(int maxMs);
    // Runs `fn` on the main thread inside the next PollAll, after the requests that ended are
    // reported, and wakes WaitForActivity and the frame loop's wait between frames. Callable from
    // any thread: a worker hands its outcome to the main thread where request outcomes arrive
    // (each frame, between frames, and in blocking waits).
    static void RunOnMainThread(std::function<void()> fn);
    // Requests running on the network thread (not those waiting for their queue's turn).
    static std::size_t InFlightCount();

    static void SetDefaultSettings(const WebRequestSettings& settings);
    static WebRequestSettings DefaultSettings();

    bool IsValid() const { return static_cast<bool>(state_); }
    const std::string& Url() const;
    bool IsDone() const;
    WebRequestResult Result() const;
    bool Succeeded() const { return Result() == WebRequestResult::Success; }
    bool TimedOut() const;         // ended by one of its time limits
    double TotalLimit() const;     // seconds the whole request may take (its setting, else built-in)
    long Status() const;           // HTTP status of the final response; 0 when none arrived
    const std::string& Error() const;  // empty on success; says what failed, and which limit
    // The body (empty after a time limit, and when it was streamed to a file).
    const std::string& Text() const;
    std::span<const std::uint8_t> Bytes() const;
    // A header of the final response (name case-insensitive); empty when absent.
    std::string ResponseHeader(const std::string& name) const;

    // Body bytes received so far, including the bytes of a resumed .part file.
    std::uint64_t BytesReceived() const;
    // Total body size when the server announced it (Content-Length, plus a resumed offset);
    // -1 while unknown.
    std::int64_t ExpectedBytes() const;
    // 0 to 1: BytesReceived / ExpectedBytes while the size is known, 0 while it is unknown, and 1
    // once the request succeeded. A failed request keeps the last value.
    double DownloadProgress() const;

    // Aborts a running or waiting request now (Result() Aborted, .part removed unless it is kept
    // for resuming); its awaiters resume on the next PollAll. A request that had already ended on
    // the network thread keeps its result.
    void Abort();

    WebRequestAwaiter Wait() const { return WebRequestAwaiter(state_); }
    WebRequestAwaiter operator co_await() const& { return Wait(); }

private:
    std::shared_ptr<detail::RequestState> state_;
};

}  // namespace engine::net
