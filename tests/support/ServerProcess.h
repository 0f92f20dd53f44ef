#pragma once
// A server program the tests start on a loopback port and stop again (nginx, varnish): started
// in the foreground as a child, ready once it accepts a connection, ended with SIGTERM.
// Header-only, so the benchmarks can use it too.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testing_support {

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // A loopback port nothing listens on now.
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

    // Runs `argv` (argv[0] the program's path) and waits, a bounded time, until it accepts on
    // `port`. `errorLog` is shown when it exits at once. Empty when it runs; else why not.
    std::string Start(const std::vector<std::string>& argv, int port, const std::filesystem::path& errorLog) {
        if (access(argv[0].c_str(), X_OK) != 0) return argv[0] + " is not installed";
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) {
            pid_ = 0;
            return argv[0] + " could not be started";
        }
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                std::ifstream err(errorLog);
                return argv[0] + " exited at once: " + std::string(std::istreambuf_iterator<char>(err), {});
            }
            if (Accepts(port)) return {};
            usleep(5000);
        }
        return argv[0] + " never accepted a connection on its port";
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    static bool Accepts(int port) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    }

    pid_t pid_ = 0;
};

}  // namespace testing_support
