/*
 * Runs a converter as a child process in a given directory, with standard input from /dev/null and
 * its output and errors merged into one pipe. The parent copies the bytes to its own standard
 * error unless quiet, keeps the last line that is not a prompt for messages, and reports how the
 * child ended. The parameter file the converter reads is written by a separate function, one value
 * per line.
 */
#include "converter_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "paths.h"

namespace quilvane_host {
namespace {

// Owns one descriptor; closing is idempotent.
class Descriptor {
public:
    // Takes ownership of fd; -1 means none, and Close resets it to -1 so the destructor never
    // closes twice.
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The converters end a failure with a prompt for a key; the line worth
// quoting is the message before it.
bool IsPrompt(const std::string& line) {
    // "Press any key to exit" is a prompt; the size test keeps the compare inside the string.
    return line.rfind("Press ", 0) == 0 && line.size() >= 8 &&
           line.compare(line.size() - 8, 8, " to exit") == 0;
}

// A line ends at a line feed or a carriage return, so progress lines count too; characters past
// 1024 in one line are dropped, and empty lines never replace *last.
void KeepLastLine(const char* data, size_t n, std::string* current, std::string* last) {
    for (size_t i = 0; i < n; ++i) {
        const char c = data[i];
        if (c == '\n' || c == '\r') {
            if (!current->empty() && !IsPrompt(*current)) *last = *current;
            current->clear();
        } else if (current->size() < 1024) {
            current->push_back(c);
        }
    }
}

}  // namespace

bool WriteParameterFile(const std::string& directory, const std::string& rawName, int samples,
                        int width, int height, std::string* error) {
    const std::string path = JoinPath(directory, "inparam.txt");
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "w"));
    if (!file) {
        *error = "cannot write '" + path + "'";
        return false;
    }
    const int n = std::fprintf(file.get(), "%s\n%d\n%d\n%d\n", rawName.c_str(), samples, width,
                               height);
    // release hands the stream to fclose, whose result is checked because buffered output can fail
    // only on close; the unique_ptr then closes nothing.
    if (n < 0 || std::fclose(file.release()) != 0) {
        *error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

ConverterResult RunConverter(const std::string& program, const std::string& directory, bool quiet) {
    ConverterResult result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    Descriptor readEnd(fds[0]), writeEnd(fds[1]);
    // Flushed before fork so that pending buffered output is not written by both processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        const int devnull = ::open("/dev/null", O_RDONLY);
        // 127 marks a failed setup or exec and 126 a failed chdir; the parent sees both as exit
        // codes.
        if (devnull < 0 || dup2(devnull, STDIN_FILENO) < 0) _exit(127);
        if (dup2(writeEnd.get(), STDOUT_FILENO) < 0 || dup2(writeEnd.get(), STDERR_FILENO) < 0)
            _exit(127);
        ::close(readEnd.get());
        ::close(writeEnd.get());
        ::close(devnull);
        if (chdir(directory.c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must close, or read would never see end of file after the
    // child exits.
    writeEnd.Close();
    std::string current;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!quiet) {
            std::fwrite(buffer, 1, static_cast<size_t>(n), stderr);
            std::fflush(stderr);
        }
        KeepLastLine(buffer, static_cast<size_t>(n), &current, &result.lastLine);
    }
    if (!current.empty() && !IsPrompt(current)) result.lastLine = current;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // Any error but EINTR returns with started still false, as if the converter never ran.
        if (errno != EINTR) return result;
    }
    result.started = true;
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace quilvane_host
