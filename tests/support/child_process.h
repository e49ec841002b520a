// Runs a program as a child process the way a host starts one: arguments, a
// current directory, standard input from given bytes (or at its end, or
// closed), standard output and error captured apart. Optionally under a
// limit on the size of any file it writes (a full device), as another user,
// or with file permissions binding even for root.
// For test code, one thread at a time.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "support/temp_dir.h"

namespace quilvane::test {

// The overflow user and group id of Linux ("nobody" and "nogroup" on
// Debian), used by number so that no user database entry is needed.
constexpr uid_t kUnprivileged = 65534;

struct ChildOptions {
    std::vector<std::string> args;     // after the program's own name
    std::string cwd;                   // empty: this process's
    std::optional<std::string> input;  // bytes on standard input; none: /dev/null
    bool closeStdin = false;           // standard input closed instead
    // Bytes any one file may grow to; 0: no limit. A write beyond fails with
    // EFBIG (SIGXFSZ is ignored), as on a full device.
    rlim_t fileSizeLimit = 0;
    // Files the child may hold open at once (its soft and hard limit); 0:
    // as inherited.
    rlim_t openFilesLimit = 0;
    // The child's stack limit in bytes (soft and hard); 0: as inherited. It
    // also bounds the arguments its own children can be started with (a
    // quarter of it, at least 128 KiB).
    rlim_t stackLimit = 0;
    // Run as this user and the group of the same number, with no
    // supplementary groups; needs root. The program is started from a
    // descriptor opened before the switch, so that user needs no way into
    // the folders above it (a clone in a home folder of mode 0700). Where the
    // build's file is not executable by others (built under a umask of 077),
    // a copy of mode 0755 in cwd is run instead. cwd must be reachable by
    // that user (see UserCanReach).
    std::optional<uid_t> user;
    // Root loses its override of file permissions (see BindFilePermissions).
    bool bindPermissions = false;
};

struct ChildResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
    std::string startError;         // why it could not be started; empty when it ran
    bool userSwitchFailed = false;  // the reason is that this process may not change its user
};

// Makes file permission bits apply to this process and what it executes:
// nothing to do for an ordinary user; root drops the capabilities that
// override them, from its bounding set too, or they would come back at exec.
// Only system calls, so it may run between fork and exec. False when that is
// not allowed here (no CAP_SETPCAP).
inline bool BindFilePermissions() {
    if (geteuid() != 0) return true;
    if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0) return false;
    if (prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const uint32_t keep = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    data[0].effective &= keep;
    data[0].permitted &= keep;
    data[0].inheritable &= keep;
    return syscall(SYS_capset, &header, data) == 0;
}

namespace detail {

inline int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Switches this (child) process to user and the group of the same number,
// with no supplementary groups; false when it may not.
inline bool SwitchUser(uid_t user) {
    return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
}

// Copies program to copy with mode 0755 whatever the umask.
inline bool CopyExecutable(const std::string& program, const std::string& copy) {
    UniqueFd in(open(program.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out(open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    if (!in || !out) return false;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(in.Get(), chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out.Get(), chunk + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
    // Closed here: a file still open for writing cannot be executed.
    return fchmod(out.Get(), 0755) == 0 && out.Close() == 0;
}

// The child's steps up to exec, for the report of the one that failed.
enum Step : int { kChdir = 1, kStdin, kFileLimit, kUser, kPermissions, kExec };

inline const char* StepName(int step) {
    switch (step) {
        case kChdir: return "chdir";
        case kStdin: return "standard input";
        case kFileLimit: return "setrlimit";
        case kUser: return "switch user";
        case kPermissions: return "bind file permissions";
        case kExec: return "exec";
    }
    return "?";
}

}  // namespace detail

// A running child. Its output waits in pipes until Wait: a child that writes
// more than a pipe holds (64 KiB) stops until Wait reads it.
class Child {
public:
    Child(const std::string& program, const ChildOptions& options = {}) { Start(program, options); }
    // A child not waited for is waited for here, its output dropped.
    ~Child() {
        out_.Close();
        err_.Close();
        if (pid_ > 0) detail::WaitFor(pid_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The child's process id; -1 when it could not be started.
    pid_t Pid() const { return pid_; }

    // Reads its output to the end, then waits for it to end.
    ChildResult Wait() {
        ChildResult result = std::move(result_);
        if (pid_ <= 0) return result;
        pollfd fds[2] = {{out_.Get(), POLLIN, 0}, {err_.Get(), POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int open = 2; open > 0;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, size_t(n));
                } else if (n == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        const int status = detail::WaitFor(pid_);
        pid_ = -1;
        int report[2] = {0, 0};
        ssize_t got;
        while ((got = read(report_.Get(), report, sizeof report)) < 0 && errno == EINTR) {
        }
        if (got == ssize_t(sizeof report)) {
            result.startError = std::string(detail::StepName(report[0])) + ": " + std::strerror(report[1]);
            result.userSwitchFailed = report[0] == detail::kUser;
            return result;
        }
        if (status >= 0 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        if (status >= 0 && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        return result;
    }

private:
    void Fail(const std::string& what) { result_.startError = what + ": " + std::strerror(errno); }

    void Start(const std::string& program, const ChildOptions& options) {
        // Standard input from a file, so that a child that never reads it
        // cannot hold the parent up.
        std::string inputPath = "/dev/null";
        if (options.input) {
            inputPath = io_.File("stdin");
            if (!WriteFile(inputPath, *options.input)) return Fail("cannot write " + inputPath);
        }
        UniqueFd image;
        if (options.user) {
            struct stat st;
            if (stat(program.c_str(), &st) != 0) return Fail(program);
            std::string runnable = program;
            if ((st.st_mode & S_IXOTH) == 0) {
                const std::string dir = options.cwd.empty() ? std::string(".") : options.cwd;
                runnable = dir + "/" + program.substr(program.rfind('/') + 1) + ".copy";
                if (!detail::CopyExecutable(program, runnable)) return Fail("cannot copy " + program);
            }
            image.Reset(open(runnable.c_str(), O_RDONLY | O_CLOEXEC));
            if (!image) return Fail(runnable);
        }
        // A failed step before exec comes back on the report pipe as {step,
        // errno}; a successful exec closes it empty.
        int report[2], out[2], err[2];
        if (pipe2(report, O_CLOEXEC) != 0) return Fail("pipe");
        report_.Reset(report[0]);
        UniqueFd reportWrite(report[1]);
        if (pipe2(out, O_CLOEXEC) != 0) return Fail("pipe");
        out_.Reset(out[0]);
        UniqueFd outWrite(out[1]);
        if (pipe2(err, O_CLOEXEC) != 0) return Fail("pipe");
        err_.Reset(err[0]);
        UniqueFd errWrite(err[1]);

        std::vector<std::string> all{program};
        all.insert(all.end(), options.args.begin(), options.args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls until exec.
            auto fail = [&](int step) {
                const int failure[2] = {step, errno};
                const ssize_t written = write(report[1], failure, sizeof failure);
                _exit(written == ssize_t(sizeof failure) ? 127 : 126);
            };
            if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) fail(detail::kChdir);
            if (options.closeStdin) {
                close(0);
            } else {
                const int in = open(inputPath.c_str(), O_RDONLY);
                if (in < 0 || dup2(in, 0) < 0) fail(detail::kStdin);
                if (in != 0) close(in);
            }
            // dup2's copies do not inherit close-on-exec.
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (options.fileSizeLimit != 0) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail(detail::kFileLimit);
            }
            if (options.openFilesLimit != 0) {
                const rlimit limit{options.openFilesLimit, options.openFilesLimit};
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0) fail(detail::kFileLimit);
            }
            if (options.stackLimit != 0) {
                const rlimit limit{options.stackLimit, options.stackLimit};
                if (setrlimit(RLIMIT_STACK, &limit) != 0) fail(detail::kFileLimit);
            }
            if (options.bindPermissions && !BindFilePermissions()) fail(detail::kPermissions);
            if (options.user) {
                if (!detail::SwitchUser(*options.user)) fail(detail::kUser);
                fexecve(image.Get(), argv.data(), environ);
            } else {
                execv(program.c_str(), argv.data());
            }
            fail(detail::kExec);
        }
        if (pid < 0) return Fail("fork");
        pid_ = pid;
    }

    TempDir io_;
    UniqueFd report_, out_, err_;
    pid_t pid_ = -1;
    ChildResult result_;
};

// Starts the program, gathers its output and waits for it.
inline ChildResult RunChild(const std::string& program, const ChildOptions& options = {}) {
    return Child(program, options).Wait();
}

// A converter's run as a host makes it: in dir, standard input holding
// `input` or closed when there is none, files it writes limited to
// fileSizeLimit bytes (0: no limit).
inline ChildResult RunConverter(const std::string& program, const std::string& dir,
                                std::optional<std::string> input = std::nullopt, rlim_t fileSizeLimit = 0) {
    ChildOptions options;
    options.cwd = dir;
    options.input = std::move(input);
    options.closeStdin = !options.input;
    options.fileSizeLimit = fileSizeLimit;
    return RunChild(program, options);
}

enum class Reach { Yes, No, CannotSwitchUser };

// Whether user can reach path (search every folder on the way, and path
// itself when it is a folder), asked of a child that switches to that user.
inline Reach UserCanReach(uid_t user, const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!detail::SwitchUser(user)) _exit(2);
        _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
    }
    if (pid < 0) return Reach::No;
    const int status = detail::WaitFor(pid);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 1) return Reach::No;
    return WEXITSTATUS(status) == 0 ? Reach::Yes : Reach::CannotSwitchUser;
}

// True when a file of mode 000 at `path` cannot be opened by a child with
// BindFilePermissions; the permission tests are skipped otherwise.
inline bool FilePermissionsCanBind(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!BindFilePermissions()) _exit(2);
        const int fd = open(path.c_str(), O_RDONLY);
        _exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    if (pid < 0) return false;
    const int status = detail::WaitFor(pid);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quilvane::test
