// Test helpers: a scratch directory, and stdout/stdin of this process
// redirected to files while a converter routine runs.
#pragma once

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quilvane_test {

// A fresh directory under the system temp dir, removed with its contents.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qcommonXXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes dir the current directory for its lifetime.
class CurrentDir {
public:
    explicit CurrentDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentDir() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    CurrentDir(const CurrentDir&) = delete;
    CurrentDir& operator=(const CurrentDir&) = delete;

private:
    std::filesystem::path saved_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// While alive, fd 1 writes to a file and fd 0 reads the given input.
// Output() returns what was written so far.
class ConsoleCapture {
public:
    explicit ConsoleCapture(const std::string& input = std::string()) {
        WriteFile(dir_.Path() / "in", input);
        std::fflush(stdout);
        savedOut_ = dup(1);
        savedIn_ = dup(0);
        int out = open((dir_.Path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open((dir_.Path() / "in").c_str(), O_RDONLY);
        dup2(out, 1);
        dup2(in, 0);
        close(out);
        close(in);
        __fpurge(stdin);
        clearerr(stdin);
    }
    ~ConsoleCapture() {
        std::fflush(stdout);
        dup2(savedOut_, 1);
        dup2(savedIn_, 0);
        close(savedOut_);
        close(savedIn_);
        __fpurge(stdin);
        clearerr(stdin);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Output() {
        std::fflush(stdout);
        return ReadFile(dir_.Path() / "out");
    }

private:
    ScratchDir dir_;
    int savedOut_ = -1;
    int savedIn_ = -1;
};

}  // namespace quilvane_test
