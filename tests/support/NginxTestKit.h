/*
 * The constructor picks a port, writes nginx.conf into dir, spawns nginx as a child and polls it
 * over HTTP until it answers. A failed start leaves its reason in why_, and Running() only tests
 * that why_ is empty, so check it before using BaseUrl(). The destructor ends the child and reaps
 * it.
 */
#pragma once
// Debian's nginx on a loopback port with a configuration written at run time, serving a folder
// under /bundles, for the tests that boot from an ordinary static web server.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/NetTestKit.h"

extern char** environ;

namespace net_test {

namespace fs = std::filesystem;

constexpr const char* kNginx = "/usr/sbin/nginx";

class Nginx {
public:
    Nginx(const fs::path& dir, const fs::path& root) : dir_(dir) {
        port_ = net_test::RefusedPort();
        fs::create_directories(dir / "tmp");
        std::ofstream conf(dir / "nginx.conf");
        // Started as root, nginx would switch its workers to another account, which cannot enter a
        // 0700 directory such as mkdtemp makes.
        conf << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\n"
             << "pid " << (dir / "nginx.pid").string() << ";\n"
             << "error_log " << (dir / "error.log").string() << ";\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  default_type application/octet-stream;\n"
             << "  log_format ranges '$request_uri $status \"$http_range\"';\n"
             << "  access_log " << (dir / "access.log").string() << " ranges;\n";
        // The default temp paths are system folders that an ordinary user may not be able to
        // write.
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << t << "_temp_path " << (dir / "tmp").string() << ";\n";
        conf << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
             << "    location /bundles/ { alias " << root.string() << "/; }\n  }\n}\n";
        // Flushes the configuration to disk before nginx reads it.
        conf.close();
        if (access(kNginx, X_OK) != 0) {
            why_ = std::string(kNginx) + " is not installed";
            return;
        }
        const std::string prefix = dir.string() + "/", confPath = (dir / "nginx.conf").string();
        // With "daemon off;" the spawned process stays the server, so pid_ remains the one to
        // watch and signal.
        const char* argv[] = {kNginx, "-p", prefix.c_str(), "-c", confPath.c_str(), "-g", "daemon off;", nullptr};
        if (posix_spawn(&pid_, kNginx, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            why_ = "posix_spawn failed";
            return;
        }
        // Ready once it accepts a connection (a bounded number of tries, no clock involved).
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            // WNOHANG gives 0 while the child runs. Once it has exited this call reaps it, and
            // clearing pid_ keeps the destructor from signalling a pid that may be reused.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                std::ifstream err(dir / "error.log");
                why_ = "nginx exited: " + std::string(std::istreambuf_iterator<char>(err), {});
                return;
            }
            auto probe = engine::net::WebRequest::Get(BaseUrl() + "/VersionInfo.json");
            net_test::Finish(probe);
            // Any HTTP status counts as ready, even a 404 when root has no VersionInfo.json.
            if (probe.Status() != 0) return;
            usleep(10000);
        }
        // pid_ stays set here, so the destructor still stops the silent child.
        why_ = "nginx did not answer on its port";
    }
    ~Nginx() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return why_.empty(); }
    const std::string& Why() const { return why_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/bundles"; }
    std::string AccessLog() const {
        std::ifstream in(dir_ / "access.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path dir_;
    int port_ = 0;
    pid_t pid_ = 0;
    std::string why_;
};

}  // namespace net_test
