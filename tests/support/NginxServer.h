#pragma once
// Debian's nginx on a loopback port, serving a folder under /bundles with a configuration written
// at run time: an ordinary static web server for the content tests and benchmarks. Header-only,
// so the benchmarks can use it too.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "tests/support/ServerProcess.h"

namespace testing_support {

class NginxServer {
public:
    static constexpr const char* kBinary = "/usr/sbin/nginx";

    // `dir` holds the configuration, logs and pid file; `root` is served under /bundles, with
    // `locationConfig` (nginx directives) added to that location.
    NginxServer(const std::filesystem::path& dir, const std::filesystem::path& root, const std::string& locationConfig = {})
        : dir_(dir) {
        namespace fs = std::filesystem;
        port_ = ServerProcess::FreePort();
        fs::create_directories(dir / "tmp");
        std::ofstream conf(dir / "nginx.conf");
        conf << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes 2;\n"
             << "pid " << (dir / "nginx.pid").string() << ";\n"
             << "error_log " << (dir / "error.log").string() << ";\n"
             << "events { worker_connections 256; }\n"
             << "http {\n"
             << "  default_type application/octet-stream;\n"
             << "  sendfile on;\n  tcp_nodelay on;\n  keepalive_requests 100000;\n"
             << "  log_format ranges '$request_uri $status \"$http_range\" $connection';\n"
             << "  access_log " << (dir / "access.log").string() << " ranges;\n";
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << t << "_temp_path " << (dir / "tmp").string() << ";\n";
        conf << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
             << "    location /bundles/ { alias " << root.string() << "/; " << locationConfig << " }\n  }\n}\n";
        conf.close();
        const std::string prefix = dir.string() + "/", confPath = (dir / "nginx.conf").string();
        why_ = process_.Start({kBinary, "-p", prefix, "-c", confPath, "-g", "daemon off;"}, port_, dir / "error.log");
    }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Running() const { return why_.empty(); }
    // Why it is not running.
    const std::string& Why() const { return why_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/bundles"; }
    int Port() const { return port_; }
    // One line per request: "URI status "range" connection-number".
    std::string AccessLog() const {
        std::ifstream in(dir_ / "access.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path dir_;
    int port_ = 0;
    ServerProcess process_;
    std::string why_;
};

}  // namespace testing_support
