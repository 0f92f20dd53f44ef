#pragma once
// Runs programs as child processes for the install tests: to completion with their output, or in
// the background until the test is done with them.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace install_test {

struct CommandResult {
    int exitCode = -1;   // -1: it could not start or was killed by a signal
    std::string output;  // stdout and stderr together
    bool Printed(const std::string& fragment) const { return output.find(fragment) != std::string::npos; }
};

namespace detail {

inline pid_t Spawn(const std::vector<std::string>& args, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace detail

// Runs `args` (args[0] looked up on PATH) to its end.
inline CommandResult RunCommand(const std::vector<std::string>& args) {
    CommandResult result;
    int out[2];
    if (pipe(out) != 0) return result;
    pid_t pid = detail::Spawn(args, out[1]);
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; pid > 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (pid > 0) result.exitCode = detail::Wait(pid);
    return result;
}

// A program left running in the background (a server); its first output line is kept, and it is
// stopped with SIGTERM when this goes.
class Background {
public:
    explicit Background(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = detail::Spawn(args, out[1]);
        close(out[1]);
        file_ = fdopen(out[0], "r");
        char line[1024];
        if (pid_ > 0 && file_ && std::fgets(line, sizeof line, file_)) {
            firstLine_ = line;
            while (!firstLine_.empty() && (firstLine_.back() == '\n' || firstLine_.back() == '\r')) firstLine_.pop_back();
        }
    }
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            detail::Wait(pid_);
        }
        if (file_) std::fclose(file_);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    const std::string& FirstLine() const { return firstLine_; }

private:
    pid_t pid_ = -1;
    FILE* file_ = nullptr;
    std::string firstLine_;
};

}  // namespace install_test
