// Test helper: runs a program as a child process in a given directory, with
// stdin fed from a string or closed, and collects stdout, stderr, exit code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "console_capture.h"

namespace quilvane_test {

struct ProgramResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::optional<std::string> input;   // std::nullopt: stdin closed
    std::optional<rlim_t> maxFileSize;  // limit on the size of files it writes
};

inline ProgramResult RunProgram(const std::string& program, const std::filesystem::path& cwd,
                                const ProgramOptions& options = {}) {
    ScratchDir io;
    const std::string inPath = (io.Path() / "in").string();
    WriteFile(inPath, options.input.value_or(""));
    const std::string dir = cwd.string();

    // Pipes, not files, so a file size limit on the child spares its output.
    ProgramResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0) return result;
    if (pipe(errPipe) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        if (options.input) {
            int in = open(inPath.c_str(), O_RDONLY);
            if (in < 0) _exit(126);
            dup2(in, 0);
        } else {
            close(0);
        }
        if (options.maxFileSize) {
            signal(SIGXFSZ, SIG_IGN);  // a refused write then fails with EFBIG
            rlimit limit{*options.maxFileSize, *options.maxFileSize};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid > 0) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int openPipes = 2;
        while (openPipes > 0) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                    --openPipes;
                }
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    if (pid < 0) return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace quilvane_test
