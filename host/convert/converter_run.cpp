#include "convert/converter_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "base/child_process.h"
#include "base/interrupt.h"
#include "base/paths.h"
#include "common/c_file.h"
#include "common/unique_fd.h"

namespace quilvane::host {
namespace {

// The converters end a failure with a prompt for a key; the line worth
// quoting is the message before it.
bool IsPrompt(const std::string& line) {
    return line.rfind("Press ", 0) == 0 && line.size() >= 8 &&
           line.compare(line.size() - 8, 8, " to exit") == 0;
}

// Splits the converter's output into message lines (ending in a line feed)
// and progress lines (ending in a carriage return). Messages go on to our
// standard error with the converter's name; progress only to a terminal,
// where each line overwrites the one before.
class OutputRelay {
public:
    OutputRelay(std::string name, bool quiet)
        : name_(std::move(name)), quiet_(quiet), terminal_(isatty(STDERR_FILENO) == 1) {}

    void Feed(const char* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\n' || c == '\r') {
                EndLine(c == '\r');
            } else if (current_.size() < 4096) {
                current_.push_back(c);
            }
        }
    }
    void Finish() {
        if (!current_.empty()) EndLine(false);
        if (progressShown_ && !quiet_) std::fputc('\n', stderr);
        progressShown_ = false;
    }
    const std::string& LastMessage() const { return last_; }

private:
    void EndLine(bool progress) {
        if (current_.empty()) return;
        // Nobody is asked for a key: the converter's input is at its end.
        const bool prompt = !progress && IsPrompt(current_);
        if (!quiet_ && !prompt) {
            if (progress) {
                if (terminal_) {
                    std::fprintf(stderr, "\r%s: %s", name_.c_str(), current_.c_str());
                    progressShown_ = true;
                }
            } else {
                std::fprintf(stderr, "%s%s: %s\n", progressShown_ ? "\n" : "", name_.c_str(),
                             current_.c_str());
                progressShown_ = false;
            }
            std::fflush(stderr);
        }
        if (!progress && !prompt) last_ = current_;
        current_.clear();
    }

    std::string name_;
    bool quiet_;
    bool terminal_;
    bool progressShown_ = false;
    std::string current_;
    std::string last_;
};

}  // namespace

Status WriteParameterFile(const std::string& directory, const std::string& rawName, int samples, int width,
                          int height) {
    const std::string path = JoinPath(directory, "inparam.txt");
    CFile file(path.c_str(), "w");
    if (!file.IsOpen()) return Status::IoError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    const int n = std::fprintf(file.Get(), "%s\n%d\n%d\n%d\n", rawName.c_str(), samples, width, height);
    if (n < 0 || file.Close() != 0) {
        // A converter must not find half a parameter file.
        std::remove(path.c_str());
        return Status::IoError("cannot write " + Quoted(path));
    }
    return Status::Ok();
}

ConverterResult RunConverter(const std::string& program, const std::string& directory, bool quiet,
                             const std::vector<std::string>& settings) {
    ConverterResult result;
    // Its environment: ours, with the settings in place of any of their names.
    std::vector<std::string> entries;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& setting : settings) replaced = replaced || nameOf(setting) == nameOf(entry);
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), settings.begin(), settings.end());

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    // Its output and its errors in one pipe, in the order it wrote them.
    ChildOptions options;
    options.output = options.errors = writeEnd.Get();
    options.directory = directory;
    options.environment = &entries;
    const pid_t pid = StartChild({program}, options);
    if (pid < 0) return result;
    writeEnd.Close();
    std::optional<ForwardInterrupts> forward(std::in_place, pid);
    OutputRelay relay(BaseName(program), quiet);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(readEnd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        relay.Feed(buffer, static_cast<size_t>(n));
    }
    relay.Finish();
    result.lastLine = relay.LastMessage();
    // Signals are passed on until the child has ended, but not after it is
    // reaped, when its process id may belong to another process.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    forward.reset();
    const int status = WaitForChild(pid);
    if (status < 0) return result;
    result.started = true;
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace quilvane::host
