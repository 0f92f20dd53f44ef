#include "apps/tomeva-content/server/ContentServer.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/core/Log.h"
#include "engine/text/Utf.h"

namespace tomeva::content {

namespace fs = std::filesystem;

namespace {

std::string MimeOf(const fs::path& p) {
    static const std::map<std::string, std::string> types = {
        {".json", "application/json"}, {".txt", "text/plain"}, {".html", "text/html"},
        {".xml", "application/xml"},   {".png", "image/png"},  {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},
    };
    auto it = types.find(p.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

// The requested path is the client's text: escaped, so that it cannot add markup to the document.
std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Control characters are not allowed in XML 1.0 text.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out += "\xEF\xBF\xBD";
                else out += c;
        }
    }
    return out;
}

std::string NoSuchKeyDocument(const std::string& key) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message><Key>" +
           XmlEscape(engine::SanitizeUtf8(key)) + "</Key></Error>";
}

// The relative path must stay inside the root: no "..", no absolute parts.
std::optional<fs::path> SafeRelative(const std::string& rel) {
    if (rel.empty() || rel.find('\0') != std::string::npos || rel.find('\\') != std::string::npos) return std::nullopt;
    fs::path p(rel);
    if (p.is_absolute()) return std::nullopt;
    for (auto& part : p)
        if (part == "..") return std::nullopt;
    return p;
}

// The file to serve for `rel` under `root`: only a regular file whose real path, with every
// symlink resolved, lies inside the root's own real path. Opened by that real path without
// following a last symlink, and checked again once open.
int OpenInsideRoot(const fs::path& root, const fs::path& rel) {
    std::error_code ec;
    fs::path realRoot = fs::canonical(root, ec);
    if (ec) return -1;
    fs::path real = fs::canonical(root / rel, ec);
    if (ec) return -1;
    auto [rootEnd, realIt] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
    if (rootEnd != realRoot.end() || realIt == real.end()) return -1;  // outside, or the root itself
    int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);  // a FIFO must not block
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Which of the client's ranges can be served from `size` bytes, each rewritten as the explicit
// first and last byte it covers (httplib takes them as given): a range is satisfiable when it
// starts inside the body, or is a suffix of a body that is not empty; its end is cut to the body's.
// A range whose end comes before its start is no range at all: the whole body is answered then,
// as for no Range header.
enum class RangeAnswer { Whole, Satisfiable, Unsatisfiable };
RangeAnswer CheckRanges(httplib::Ranges& ranges, std::size_t size) {
    httplib::Ranges served;
    const auto n = static_cast<ssize_t>(size);
    for (auto [first, last] : ranges) {
        if (first >= 0 && last >= 0 && first > last) return RangeAnswer::Whole;
        if (first < 0) {  // the last `last` bytes
            if (last <= 0 || n == 0) continue;
            served.emplace_back(std::max<ssize_t>(0, n - last), n - 1);
        } else if (first < n) {
            served.emplace_back(first, last < 0 ? n - 1 : std::min(last, n - 1));
        }
    }
    ranges = std::move(served);
    return ranges.empty() ? RangeAnswer::Unsatisfiable : RangeAnswer::Satisfiable;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), written without the C locale's help.
std::string HttpDate(std::time_t t) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday, months[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// A strong ETag from the size and the modification time to the nanosecond: a rewritten file
// gets a new one.
std::string EtagOf(const struct stat& st) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\"%llx-%llx%09lx\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return buf;
}

// Bundles and patches are named by their hash and never change, so any cache may keep them;
// everything else (VersionInfo.json, keys.txt, catalogs) changes at a publish and is
// revalidated on every use, which its validators make cheap.
std::string CacheControlOf(const fs::path& file) {
    const std::string ext = file.extension().string();
    return ext == ".bundle" || ext == ".patch" ? "public, max-age=31536000, immutable" : "no-cache";
}

// A conditional GET the file still satisfies: If-None-Match naming its tag (or "*"), else an
// If-Modified-Since not before its modification time.
bool NotModified(const httplib::Request& req, const std::string& etag, std::time_t mtime) {
    if (req.has_header("If-None-Match")) {
        const std::string tags = req.get_header_value("If-None-Match");
        if (tags.find_first_not_of(" ") != std::string::npos && tags.substr(tags.find_first_not_of(" "), 1) == "*") return true;
        for (std::size_t at = 0; (at = tags.find('"', at)) != std::string::npos;) {
            const std::size_t end = tags.find('"', at + 1);
            if (end == std::string::npos) break;
            if (tags.compare(at, end - at + 1, etag) == 0) return true;
            at = end + 1;
        }
        return false;
    }
    if (!req.has_header("If-Modified-Since")) return false;
    std::tm tm{};
    const std::string since = req.get_header_value("If-Modified-Since");
    if (!strptime(since.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) return false;
    return timegm(&tm) >= mtime;
}

// A body served from a file, or from a fault's text.
struct Body {
    int fd = -1;
    std::string text;
    std::size_t size = 0;
    ~Body() {
        if (fd >= 0) ::close(fd);
    }
    bool Read(std::size_t offset, std::size_t length, std::string& out) const {
        if (fd < 0) {
            out.assign(text, offset, length);
            return true;
        }
        out.resize(length);
        ssize_t n = ::pread(fd, out.data(), length, static_cast<off_t>(offset));
        if (n <= 0) return false;
        out.resize(static_cast<std::size_t>(n));
        return true;
    }
};

}  // namespace

struct ContentServer::Impl {
    ContentServerOptions options;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool secure = false;

    mutable std::mutex mutex;
    std::condition_variable wake;  // releases hung and delayed answers at stop
    bool stopping = false;
    std::map<std::string, Fault> faults;
    std::optional<Fault> globalFault;
    std::vector<LogEntry> log;
    // When the answering thread began its current answer (the access log's time).
    static inline thread_local std::chrono::steady_clock::time_point answerStarted;

    // Takes the fault for this path (counting down a limited one).
    std::optional<Fault> TakeFault(const std::string& path) {
        std::lock_guard lock(mutex);
        auto use = [](Fault& f, auto erase) {
            Fault copy = f;
            if (f.times > 0 && --f.times == 0) erase();
            return copy;
        };
        if (auto it = faults.find(path); it != faults.end()) return use(it->second, [&] { faults.erase(it); });
        if (globalFault) return use(*globalFault, [&] { globalFault.reset(); });
        return std::nullopt;
    }

    void Record(const httplib::Request& req, int status) {
        std::lock_guard lock(mutex);
        log.push_back({req.method, req.path, req.get_header_value("Range"), req.get_header_value("If-Range"), status});
    }

    // Waits up to `ms` (forever when negative); false when the server is stopping.
    bool Sleep(int ms) {
        std::unique_lock lock(mutex);
        auto stop = [&] { return stopping; };
        if (ms < 0) wake.wait(lock, stop);
        else wake.wait_for(lock, std::chrono::milliseconds(ms), stop);
        return !stopping;
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        answerStarted = std::chrono::steady_clock::now();
        std::optional<Fault> fault = TakeFault(req.path);
        if (fault && fault->hang) {
            Record(req, 0);
            Sleep(-1);
            res.status = 503;
            return;
        }
        if (fault && fault->delayMs > 0 && !Sleep(fault->delayMs)) {
            res.status = 503;
            return;
        }

        auto body = std::make_shared<Body>();
        std::string type, etag, lastModified;
        if (fault && fault->status != 0) {
            res.status = fault->status;
            body->text = fault->body;
            body->size = body->text.size();
            type = fault->contentType;
            for (auto& [name, value] : fault->headers) res.set_header(name, value);
        } else {
            std::optional<fs::path> rel;
            const std::string& prefix = options.prefix;
            if (req.path.size() > prefix.size() + 1 && req.path.compare(0, prefix.size(), prefix) == 0 &&
                req.path[prefix.size()] == '/')
                rel = SafeRelative(req.path.substr(prefix.size() + 1));
            fs::path file = rel ? fs::path(options.root) / *rel : fs::path();
            if (rel) body->fd = OpenInsideRoot(options.root, *rel);
            if (body->fd < 0) {
                res.status = 404;
                std::string key = req.path.empty() ? req.path : req.path.substr(1);
                res.set_content(NoSuchKeyDocument(key), "application/xml");
                Record(req, 404);
                return;
            }
            struct stat st {};
            ::fstat(body->fd, &st);  // of the file being served, even if it is replaced meanwhile
            body->size = static_cast<std::size_t>(st.st_size);
            etag = EtagOf(st);
            lastModified = HttpDate(st.st_mtim.tv_sec);
            if (!(fault && fault->noEtag)) res.set_header("ETag", etag);
            if (!(fault && fault->noLastModified)) res.set_header("Last-Modified", lastModified);
            res.set_header("Cache-Control", CacheControlOf(file));
            type = MimeOf(file);
            res.status = 200;
            if (NotModified(req, etag, st.st_mtim.tv_sec)) {
                res.status = 304;
                Record(req, 304);
                return;
            }
        }

        std::size_t announced = body->size;
        std::size_t sendUpTo = body->size;
        if (fault && fault->truncate) announced = body->size + 1024;
        if (fault && fault->dropMidBody) sendUpTo = body->size / 2;
        bool wholeAnswer = fault && (fault->ignoreRange || fault->chunked);
        // If-Range: the range only applies to the version the client names; any other (a weak
        // tag included) gets the whole current file.
        if (!req.ranges.empty() && req.has_header("If-Range") && !(fault && fault->ignoreIfRange)) {
            std::string wanted = req.get_header_value("If-Range");
            bool sameVersion = wanted.starts_with("\"") ? wanted == etag : !lastModified.empty() && wanted == lastModified;
            if (!sameVersion) wholeAnswer = true;
        }
        auto& ranges = const_cast<httplib::Request&>(req).ranges;  // httplib answers the ranges it holds
        // Ranges apply to a file (or a 200 fault) only: another status answers its body whole.
        if (wholeAnswer || res.status != 200) ranges.clear();
        if (!ranges.empty() && res.status == 200) {
            switch (CheckRanges(ranges, body->size)) {
                case RangeAnswer::Whole: ranges.clear(); break;
                case RangeAnswer::Satisfiable: break;
                case RangeAnswer::Unsatisfiable:
                    ranges.clear();
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(body->size));
                    res.set_content("", "text/plain");
                    Record(req, 416);
                    return;
            }
        }
        bool rangeRequest = !ranges.empty();
        if (rangeRequest && res.status == 200) res.status = 206;
        Record(req, res.status);
        int drip = fault ? fault->dripMs : 0;
        auto provide = [this, body, sendUpTo, drip](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= sendUpTo) return false;  // the cut: close the connection
            if (drip > 0 && offset > 0 && !Sleep(drip)) return false;
            std::string chunk;
            std::size_t n = std::min({length, sendUpTo - offset, drip > 0 ? std::size_t(1) : std::size_t(256 * 1024)});
            if (!body->Read(offset, n, chunk)) return false;
            return sink.write(chunk.data(), chunk.size());
        };
        if (fault && fault->chunked) {
            bool cut = fault->truncate || fault->dropMidBody;
            res.set_chunked_content_provider(type, [provide, sendUpTo, cut](std::size_t offset, httplib::DataSink& sink) {
                if (offset < sendUpTo) return provide(offset, sendUpTo - offset, sink);
                if (cut) return false;
                sink.done();
                return true;
            });
        } else {
            res.set_content_provider(announced, type, provide);
        }
    }
};

ContentServer::ContentServer(ContentServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

ContentServer::~ContentServer() { Stop(); }

bool ContentServer::Start() { return Bind() && Listen(); }

bool ContentServer::Bind() {
    Impl& m = *impl_;
    if (m.server) return true;
    m.secure = !m.options.certFile.empty() && !m.options.keyFile.empty();
    if (m.secure) m.server = std::make_unique<httplib::SSLServer>(m.options.certFile.c_str(), m.options.keyFile.c_str());
    else m.server = std::make_unique<httplib::Server>();
    if (!m.server->is_valid()) {
        engine::Log::Error("content server: the certificate or key could not be loaded: " + m.options.certFile);
        m.server.reset();
        return false;
    }
    int threads = m.options.threads > 0 ? m.options.threads : 32;
    m.server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    if (m.options.keepAliveSeconds > 0) m.server->set_keep_alive_timeout(m.options.keepAliveSeconds);
    else m.server->set_keep_alive_max_count(1);
    // An answer goes out as header and body in separate writes; with Nagle's rule the body waits
    // for the client's delayed ACK (40 ms) on a kept-alive connection.
    m.server->set_tcp_nodelay(true);
    if (m.options.accessLog)
        m.server->set_logger([&m](const httplib::Request& req, const httplib::Response& res) {
            AccessLogEntry e{req.method, req.path, res.status, res.body.size(), 0};
            if (res.has_header("Content-Length")) e.bytes = std::strtoull(res.get_header_value("Content-Length").c_str(), nullptr, 10);
            e.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Impl::answerStarted).count();
            m.options.accessLog(e);
        });
    m.server->Get(R"(.*)", [&m](const httplib::Request& req, httplib::Response& res) { m.Handle(req, res); });
    {
        std::lock_guard lock(m.mutex);
        m.stopping = false;
    }
    if (m.options.port == 0) m.port = m.server->bind_to_any_port(m.options.host);
    else m.port = m.server->bind_to_port(m.options.host, m.options.port) ? m.options.port : -1;
    if (m.port <= 0) {
        engine::Log::Error("content server: cannot bind " + m.options.host + ":" + std::to_string(m.options.port) +
                           " (is the port in use?)");
        m.server.reset();
        return false;
    }
    return true;
}

bool ContentServer::Listen() {
    Impl& m = *impl_;
    if (!m.server && !Bind()) return false;
    if (m.thread.joinable()) return true;
    m.thread = std::thread([&m] { m.server->listen_after_bind(); });
    // A stop() that comes before the loop runs would be lost and leave the thread listening.
    for (int i = 0; i < 2000 && !m.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(500));
    return true;
}

void ContentServer::Stop() {
    Impl& m = *impl_;
    if (!m.server) return;
    {
        std::lock_guard lock(m.mutex);
        m.stopping = true;
    }
    m.wake.notify_all();
    m.server->stop();
    if (m.thread.joinable()) m.thread.join();
    m.server.reset();
}

bool ContentServer::IsRunning() const { return impl_->server && impl_->server->is_running(); }
int ContentServer::Port() const { return impl_->port; }

std::string ContentServer::Origin() const {
    return std::string(impl_->secure ? "https://" : "http://") + impl_->options.host + ":" + std::to_string(impl_->port);
}

std::string ContentServer::BaseUrl() const { return Origin() + impl_->options.prefix; }

void ContentServer::SetFault(const std::string& path, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[path] = std::move(fault);
}

void ContentServer::SetGlobalFault(Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->globalFault = std::move(fault);
}

void ContentServer::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
    impl_->globalFault.reset();
}

std::vector<ContentServer::LogEntry> ContentServer::RequestLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::size_t ContentServer::CountRequests(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (auto& e : impl_->log) n += e.path == path;
    return n;
}

void ContentServer::ClearLog() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

bool WriteTestCertificates(const std::string& dir) {
    fs::path d(dir);
    std::error_code ec;
    fs::create_directories(d, ec);
    auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
    std::ofstream(d / "ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                    "basicConstraints=CA:FALSE\n";
    std::string quiet = " >/dev/null 2>&1";
    std::string cmds[] = {
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=tomeva test CA' -keyout " + q(d / "ca.key") +
            " -out " + q(d / "ca.pem") + quiet,
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' -keyout " + q(d / "server.key") + " -out " +
            q(d / "server.csr") + quiet,
        "openssl x509 -req -days 2 -in " + q(d / "server.csr") + " -CA " + q(d / "ca.pem") + " -CAkey " +
            q(d / "ca.key") + " -CAcreateserial -extfile " + q(d / "ext.cnf") + " -out " + q(d / "server.pem") + quiet,
    };
    for (auto& c : cmds)
        if (std::system(c.c_str()) != 0) return false;
    return fs::exists(d / "server.pem") && fs::exists(d / "ca.pem");
}

}  // namespace tomeva::content
