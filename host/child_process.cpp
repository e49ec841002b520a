/*
 * Starts a program with fork and execve, giving it /dev/null as standard input, optional output
 * and error descriptors, a folder, an environment and a parent-death signal, and waits for it with
 * waitpid. StartChild returns the child's pid to the parent, or -1 when fork fails, and
 * WaitForChild then returns its raw wait status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace quilvane::host {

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

    // Ignored signals stay ignored across execve, so SIGINT and SIGTERM are set back to their
    // defaults.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (options.endWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);  // it died before the prctl
    }
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull < 0 || dup2(devnull, STDIN_FILENO) < 0) _exit(127);
    if (options.output >= 0 && dup2(options.output, STDOUT_FILENO) < 0) _exit(127);
    if (options.errors >= 0 && dup2(options.errors, STDERR_FILENO) < 0) _exit(127);
    // A failed chdir exits with 126, every other setup or exec failure with 127, so the parent can
    // tell them apart in the wait status.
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
