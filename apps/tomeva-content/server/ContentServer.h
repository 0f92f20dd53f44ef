#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tomeva::content {

// A misbehaviour the server puts on a response, to test how clients survive bad servers.
struct Fault {
    int status = 0;                          // answer with this status and `body` instead of the file; 0: serve the file
    std::string body;                        // with status
    std::string contentType = "text/html";  // with status
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers (Location, ...)
    int delayMs = 0;           // wait this long before answering
    bool hang = false;         // read the request and never answer (until the server stops)
    bool truncate = false;     // announce more bytes than the body has, send the body, then close
    bool dropMidBody = false;  // send the first half of the body, then close the connection
    bool ignoreRange = false;  // answer a Range request with the whole body and status 200
    bool ignoreIfRange = false;  // honour Range even when If-Range names another version (a broken server)
    bool noEtag = false;         // send no ETag
    bool noLastModified = false;  // send no Last-Modified
    bool chunked = false;        // send the body with chunked transfer coding, announcing no length
    int dripMs = 0;              // send the body one byte at a time, this long apart (never stalling)
    int times = 0;             // 0: every matching request; n: only the next n requests

    static Fault Status(int status, std::string body, std::string contentType = "text/html") {
        Fault f;
        f.status = status;
        f.body = std::move(body);
        f.contentType = std::move(contentType);
        return f;
    }
    static Fault Redirect(const std::string& location, int status = 302) {
        Fault f = Status(status, "");
        f.headers.emplace_back("Location", location);
        return f;
    }
    static Fault Delay(int ms) {
        Fault f;
        f.delayMs = ms;
        return f;
    }
    static Fault Hang() {
        Fault f;
        f.hang = true;
        return f;
    }
    static Fault Truncate() {
        Fault f;
        f.truncate = true;
        return f;
    }
    static Fault DropMidBody() {
        Fault f;
        f.dropMidBody = true;
        return f;
    }
    static Fault IgnoreRange() {
        Fault f;
        f.ignoreRange = true;
        return f;
    }
    static Fault IgnoreIfRange() {
        Fault f;
        f.ignoreIfRange = true;
        return f;
    }
    static Fault Validators(bool etag, bool lastModified) {
        Fault f;
        f.noEtag = !etag;
        f.noLastModified = !lastModified;
        return f;
    }
    static Fault Drip(int ms) {
        Fault f;
        f.dripMs = ms;
        return f;
    }
    static Fault Chunked() {
        Fault f;
        f.chunked = true;
        return f;
    }
    Fault Times(int n) const {
        Fault f = *this;
        f.times = n;
        return f;
    }
};

// One answered request, as an access log shows it.
struct AccessLogEntry {
    std::string method, path;
    int status = 0;
    std::uint64_t bytes = 0;  // body bytes announced (the whole body, or the range sent)
    double milliseconds = 0;  // from the request read to the answer written
};

struct ContentServerOptions {
    std::string root;                 // directory served
    std::string prefix = "/bundles";  // URL path the directory appears under ("" for the top)
    std::string host = "127.0.0.1";   // loopback only unless told otherwise
    int port = 0;                     // 0: an ephemeral port
    std::string certFile, keyFile;    // both set: HTTPS with this certificate (PEM)
    int threads = 32;                 // answering threads (hung answers hold one each)
    int keepAliveSeconds = 5;         // idle time before a kept-alive connection closes; 0: close after each answer
    // Called on an answering thread after each answer is written; empty: no access log.
    std::function<void(const AccessLogEntry&)> accessLog;
};

// A static content server: GET (and HEAD) of prefix + "/" + relative path answers the file under
// root, with Range support (a range that starts past the end answers 416); a missing object
// answers 404 with an S3-style "NoSuchKey" XML document, and so does anything but a regular file
// whose real path lies inside the root (a symlink that leads out of it, a directory). Files carry an ETag (from size and modification time) and Last-Modified, and a Range
// with an If-Range that names another version is answered whole (200). It runs on its own
// threads; every method is thread-safe.
class ContentServer {
public:
    struct LogEntry {
        std::string method, path, range, ifRange;
        int status = 0;  // 0: never answered (hang)
    };

    explicit ContentServer(ContentServerOptions options);
    ~ContentServer();  // stops
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    // Binds and starts answering; false (and an error log line) when the address cannot be bound.
    bool Start();
    // Start in two steps: Bind takes the port (connections wait in the socket's queue, so the
    // base URL can be handed out), Listen starts the answering threads.
    bool Bind();
    bool Listen();
    // Stops answering; hung and delayed answers are released first.
    void Stop();
    bool IsRunning() const;

    int Port() const;
    std::string Origin() const;   // "http://127.0.0.1:port" (https when a certificate is set)
    std::string BaseUrl() const;  // Origin() + prefix

    // Faults for one URL path (exact, for example "/bundles/VersionInfo.json") or for all paths;
    // a path's own fault wins over the global one.
    void SetFault(const std::string& path, Fault fault);
    void SetGlobalFault(Fault fault);
    void ClearFaults();

    std::vector<LogEntry> RequestLog() const;
    std::size_t CountRequests(const std::string& path) const;
    void ClearLog();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes a self-signed certificate authority (ca.pem), and a server certificate for 127.0.0.1 and
// localhost signed by it (server.pem, server.key), into `dir` with the openssl command-line tool.
// Returns false when that fails.
bool WriteTestCertificates(const std::string& dir);

}  // namespace tomeva::content
