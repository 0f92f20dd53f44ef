#pragma once
// Runs the built player (or another build's) as a child process and reads what it prints, line by line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/Emulator.h"

extern char** environ;

namespace player_test {

struct PlayerRun {
    int exitCode = -1;   // the exit status, or -1 when it was killed
    bool killed = false;
    std::string output;  // stdout and stderr together
    std::vector<std::string> lines;
    bool Printed(const std::string& fragment) const { return output.find(fragment) != std::string::npos; }
};

// Runs the program `all` names (its first word is the file to start). `killWhen` sees each output
// line as it comes; when it answers true the program is killed with SIGKILL at once. A run is not
// capped by time: the player's own --quit-after ends it.
// With `fileSizeLimit` above 0 the program runs with that RLIMIT_FSIZE and SIGXFSZ ignored, so a
// write past it fails as on a full disk.
inline PlayerRun RunProgram(std::vector<std::string> all, const std::function<bool(const std::string&)>& killWhen = {},
                            rlim_t fileSizeLimit = 0) {
    int out[2];
    PlayerRun run;
    if (pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = 0;
    if (fileSizeLimit == 0) {
        rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    } else if ((pid = fork()) == 0) {
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    } else if (pid < 0) {
        rc = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return run;
    }
    std::string partial;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
        partial.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t eol; (eol = partial.find('\n')) != std::string::npos;) {
            std::string line = partial.substr(0, eol);
            partial.erase(0, eol + 1);
            run.lines.push_back(line);
            if (!run.killed && killWhen && killWhen(line)) {
                kill(pid, SIGKILL);
                run.killed = true;
            }
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

// Runs the built player with `args` (through the build's emulator, if any), as RunProgram does.
inline PlayerRun RunPlayer(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& killWhen = {},
                           rlim_t fileSizeLimit = 0) {
    return RunProgram(testing_support::BuiltProgramArgv(TOMEVA_PLAYER, args), killWhen, fileSizeLimit);
}

}  // namespace player_test
