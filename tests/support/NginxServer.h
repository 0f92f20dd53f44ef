#pragma once
// Debian's nginx on a loopback port, serving a folder under /bundles with a configuration written
// at run time: an ordinary static web server for the content tests and benchmarks. Header-only,
// so the benchmarks can use it too.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

class NginxServer {
public:
    static constexpr const char* kBinary = "/usr/sbin/nginx";

    // `dir` holds the configuration, logs and pid file; `root` is served under /bundles.
    NginxServer(const std::filesystem::path& dir, const std::filesystem::path& root) : dir_(dir) {
        namespace fs = std::filesystem;
        port_ = FreePort();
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
             << "    location /bundles/ { alias " << root.string() << "/; }\n  }\n}\n";
        conf.close();
        if (access(kBinary, X_OK) != 0) {
            why_ = std::string(kBinary) + " is not installed";
            return;
        }
        const std::string prefix = dir.string() + "/", confPath = (dir / "nginx.conf").string();
        const char* argv[] = {kBinary, "-p", prefix.c_str(), "-c", confPath.c_str(), "-g", "daemon off;", nullptr};
        if (posix_spawn(&pid_, kBinary, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid_ = 0;
            why_ = "it could not be started";
            return;
        }
        // Ready once it accepts a connection: a bounded number of tries.
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                std::ifstream err(dir / "error.log");
                why_ = "it exited at once: " + std::string(std::istreambuf_iterator<char>(err), {});
                return;
            }
            if (Accepts()) return;
            usleep(5000);
        }
        why_ = "it never accepted a connection on its port";
    }
    ~NginxServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Running() const { return why_.empty(); }
    // Why it is not running.
    const std::string& Why() const { return why_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/bundles"; }
    // One line per request: "URI status "range" connection-number".
    std::string AccessLog() const {
        std::ifstream in(dir_ / "access.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static int FreePort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        return ntohs(a.sin_port);
    }
    bool Accepts() const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    }

    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = 0;
    std::string why_;
};

}  // namespace testing_support
