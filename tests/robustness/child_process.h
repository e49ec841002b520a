// Runs a program as a child process the way a host starts a converter: in a
// given directory, stdin at its end, stdout captured. Optionally with a limit
// on the size of any file it writes, which makes the device look full to it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

namespace quilvane_robust {

// The unprivileged user and group of Debian ("nobody", "nogroup").
constexpr uid_t kNobody = 65534;

struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally (a signal)
    std::string out;
};

// fileSizeLimit: bytes any one file may grow to; a write beyond fails with
// EFBIG (SIGXFSZ is ignored), as on a full device. user: run as this user
// (and the group of the same number); needs root.
inline ChildResult RunChild(const std::string& program, const std::string& dir,
                            std::optional<rlim_t> fileSizeLimit = std::nullopt,
                            std::optional<uid_t> user = std::nullopt) {
    ChildResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        if (in < 0) _exit(126);
        dup2(in, 0);
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (fileSizeLimit) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*fileSizeLimit, *fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (user && (setgid(*user) != 0 || setuid(*user) != 0)) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return result;
    }
    char chunk[4096];
    for (;;) {
        ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
        if (n > 0) {
            result.out.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace quilvane_robust
