// Standard output and standard input of this process redirected to files
// while a routine that uses the console runs, and the current directory
// changed for a while.
// Redirects the process's standard streams: single-threaded test code only.
#pragma once

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quilvane::test {

// Makes dir the current directory for its lifetime.
class CurrentDir {
public:
    explicit CurrentDir(const std::string& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentDir() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    std::filesystem::path saved_;
};

// While alive, descriptor 1 writes to a file and descriptor 0 reads the given
// input.
class ConsoleCapture {
public:
    explicit ConsoleCapture(const std::string& input = std::string()) {
        WriteFile(dir_.File("in"), input);
        std::fflush(stdout);
        // Buffered as when the host reads it through a pipe, even when the
        // tests run on a terminal, so a missing flush shows in Written().
        wasLineBuffered_ = __flbf(stdout) != 0;
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        savedOut_ = dup(1);
        savedIn_ = dup(0);
        const int out = open(dir_.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open(dir_.File("in").c_str(), O_RDONLY);
        dup2(out, 1);
        dup2(in, 0);
        close(out);
        close(in);
        __fpurge(stdin);
        clearerr(stdin);
    }
    ~ConsoleCapture() {
        std::fflush(stdout);
        if (wasLineBuffered_) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        dup2(savedOut_, 1);
        dup2(savedIn_, 0);
        close(savedOut_);
        close(savedIn_);
        __fpurge(stdin);
        clearerr(stdin);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Everything written so far, stdout's buffer flushed first.
    std::string Output() {
        std::fflush(stdout);
        return ReadFile(dir_.File("out"));
    }
    // What has reached the file, without flushing: shows whether the code
    // under test flushed by itself.
    std::string Written() const { return ReadFile(dir_.File("out")); }

private:
    TempDir dir_;
    int savedOut_ = -1;
    int savedIn_ = -1;
    bool wasLineBuffered_ = false;
};

}  // namespace quilvane::test
