// How the host starts its band processes and the converters.
#include "base/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

using namespace quilvane::host;

// Runs argv to its end with both of its outputs in one pipe: what it wrote
// and its wait status.
std::pair<std::string, int> RunToItsEnd(const std::vector<std::string>& argv, ChildOptions options) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    options.output = options.errors = writeEnd.Get();
    const pid_t pid = StartChild(argv, options);
    EXPECT_GT(pid, 0);
    writeEnd.Close();
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(readEnd.Get(), buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    return {text, pid > 0 ? WaitForChild(pid) : -1};
}

TEST(ChildProcess, RunsInItsFolderWithItsEnvironmentAndNothingToRead) {
    TempDir dir;
    const std::vector<std::string> environment{"QUILVANE_CHILD_TEST=given", "PATH=/usr/bin:/bin"};
    ChildOptions options;
    options.directory = dir.Path().string();
    options.environment = &environment;
    const auto [text, status] =
        RunToItsEnd({"/bin/sh", "-c",
                     "pwd -P; echo \"$QUILVANE_CHILD_TEST ${HOME:-no home}\"; read x || echo no input; "
                     "echo to errors >&2; exit 3"},
                    options);
    EXPECT_EQ(text,
              std::filesystem::canonical(dir.Path()).string() + "\ngiven no home\nno input\nto errors\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

// A host started with a standard stream closed hands its number to the next
// file it opens: the child still reads /dev/null and writes to its pipe.
TEST(ChildProcess, ItsStreamsArriveWhenOursSitOnTheStandardNumbers) {
    const int ourInput = dup(STDIN_FILENO);
    ASSERT_GE(ourInput, 0);
    for (const bool pipeOnInput : {false, true}) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
        close(STDIN_FILENO);
        ChildOptions options;
        options.output = options.errors = writeEnd.Get();
        // With standard input closed, StartChild's /dev/null takes number 0;
        // or the pipe sits there.
        if (pipeOnInput)
            options.output = options.errors = fcntl(writeEnd.Get(), F_DUPFD_CLOEXEC, STDIN_FILENO);
        const pid_t pid =
            StartChild({"/bin/sh", "-c", "readlink /proc/$$/fd/0; echo to errors >&2"}, options);
        const bool restored = dup2(ourInput, STDIN_FILENO) == STDIN_FILENO;  // closes a pipe end sitting on 0
        writeEnd.Close();
        ASSERT_TRUE(restored);
        ASSERT_GT(pid, 0);
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(readEnd.Get(), buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
        const int status = WaitForChild(pid);
        EXPECT_EQ(text, "/dev/null\nto errors\n") << (pipeOnInput ? "pipe on 0" : "0 closed");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(ourInput);
}

TEST(ChildProcess, WhatCannotBeStartedEndsWithItsOwnCode) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string program, directory;
        int code;
    } const cases[] = {
        {"no such program", dir.File("missing"), "", 127},
        {"a folder it cannot enter", "/bin/true", dir.File("missing-folder"), 126},
        {"both fine", "/bin/true", dir.Path().string(), 0},
    };
    for (const Case& c : cases) {
        ChildOptions options;
        options.directory = c.directory;
        const auto [text, status] = RunToItsEnd({c.program}, options);
        EXPECT_EQ(text, "") << c.name;
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.name;
    }
}

}  // namespace
}  // namespace quilvane::test
