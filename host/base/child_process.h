// Starting one of our programs as a child process: fork, then only
// async-signal-safe calls until exec. Its standard input is /dev/null and
// SIGINT and SIGTERM are at their defaults, so Ctrl-C ends it as it would end
// the program run by hand.
// StartChild may be called from any thread; the child's end with its parent
// follows the thread that started it (endWithParent).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quilvane::host {

struct ChildOptions {
    int output = -1;  // its standard output goes here (-1: ours)
    int errors = -1;  // its standard error goes here (-1: ours)
    // It runs in this folder (empty: ours); one it cannot enter ends it with 126.
    std::string directory;
    // Its whole environment, "NAME=value" each (nullptr: ours).
    const std::vector<std::string>* environment = nullptr;
    // It gets SIGTERM when the thread that started it ends (for the host's
    // main thread: when this process dies, however that happens).
    bool endWithParent = false;
};

// Starts argv[0] with the arguments argv: the child's process id, or -1
// (errno set) when no process could be made. A program that cannot be run
// ends the child with 127.
pid_t StartChild(const std::vector<std::string>& argv, const ChildOptions& options);

// Waits until the child has ended: its wait status, or -1 (errno set).
int WaitForChild(pid_t pid);

}  // namespace quilvane::host
