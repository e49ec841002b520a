#include "base/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace quilvane::host {
namespace {

// fd itself when it is none of the standard three, else a copy above them:
// a host started with one of them closed hands that number to the next file
// it opens, and putting one descriptor in place must not overwrite another
// still to be placed. Async-signal-safe.
int AboveStandard(int fd) {
    return fd >= 0 && fd <= STDERR_FILENO ? fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1) : fd;
}

}  // namespace

pid_t StartChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    // Everything the child needs is built before fork.
    std::vector<char*> arguments;
    for (const std::string& a : argv) arguments.push_back(const_cast<char*>(a.c_str()));
    arguments.push_back(nullptr);
    std::vector<char*> environment;
    if (options.environment) {
        for (const std::string& e : *options.environment) environment.push_back(const_cast<char*>(e.c_str()));
        environment.push_back(nullptr);
    }
    char* const* const childEnvironment = options.environment ? environment.data() : environ;
    const char* const directory = options.directory.empty() ? nullptr : options.directory.c_str();
    const pid_t parent = getpid();
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid != 0) return pid;

    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (options.endWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);  // it died before the prctl
    }
    // Each lands on its number by dup2 from a descriptor above the three,
    // which also clears close-on-exec there.
    const int input = AboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int output = AboveStandard(options.output), errors = AboveStandard(options.errors);
    if (input < 0 || dup2(input, STDIN_FILENO) < 0) _exit(127);
    if (options.output >= 0 && (output < 0 || dup2(output, STDOUT_FILENO) < 0)) _exit(127);
    if (options.errors >= 0 && (errors < 0 || dup2(errors, STDERR_FILENO) < 0)) _exit(127);
    if (directory && chdir(directory) != 0) _exit(126);
    execve(arguments[0], arguments.data(), childEnvironment);
    _exit(127);
}

int WaitForChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

}  // namespace quilvane::host
