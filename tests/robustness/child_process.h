// Runs a program as a child process the way a host starts a converter: in a
// given directory, stdin at its end, stdout captured. Optionally with a limit
// on the size of any file it writes, which makes the device look full to it,
// or as an unprivileged user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace quilvane_robust {

// The overflow user and group id of Linux ("nobody" and "nogroup" on
// Debian), used by number so that no user database entry is needed.
constexpr uid_t kUnprivileged = 65534;

struct ChildResult {
    int exitCode = -1;              // -1 when the child did not exit normally (a signal)
    std::string out;
    std::string startError;         // why the program could not be started; empty when it ran
    bool userSwitchFailed = false;  // the reason is that this process may not change its user
};

namespace detail {

// Owns one descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Switches this (child) process to user and the group of the same number,
// with no supplementary groups; false when it may not.
inline bool SwitchUser(uid_t user) {
    return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
}

// Copies program to copy with mode 0755 whatever the umask.
inline bool CopyExecutable(const std::string& program, const std::string& copy) {
    Fd in(open(program.c_str(), O_RDONLY | O_CLOEXEC));
    Fd out(open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
    if (in.Get() < 0 || out.Get() < 0) return false;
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
    return fchmod(out.Get(), 0755) == 0 && close(out.Release()) == 0;
}

// The child's steps up to exec, for the report of the one that failed.
enum Step : int { kChdir = 1, kStdin, kFileLimit, kUser, kExec };

inline const char* StepName(int step) {
    switch (step) {
        case kChdir: return "chdir";
        case kStdin: return "open /dev/null";
        case kFileLimit: return "setrlimit";
        case kUser: return "switch user";
        case kExec: return "exec";
    }
    return "?";
}

}  // namespace detail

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
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 1) return Reach::No;
    return WEXITSTATUS(status) == 0 ? Reach::Yes : Reach::CannotSwitchUser;
}

// fileSizeLimit: bytes any one file may grow to; a write beyond fails with
// EFBIG (SIGXFSZ is ignored), as on a full device.
//
// user: run as this user (see SwitchUser); needs root. The program is then
// started from a descriptor opened before the switch, so that user needs no
// way into the folders above it (a clone in a home folder of mode 0700).
// Where the build's file is not executable by others (built under a umask
// of 077), a copy of mode 0755 in dir is run instead. dir itself must be
// reachable by that user (see UserCanReach), and the program's shared
// libraries readable (the system's).
inline ChildResult RunChild(const std::string& program, const std::string& dir,
                            std::optional<rlim_t> fileSizeLimit = std::nullopt,
                            std::optional<uid_t> user = std::nullopt) {
    ChildResult result;
    detail::Fd image;
    if (user) {
        struct stat st;
        if (stat(program.c_str(), &st) != 0) {
            result.startError = program + ": " + std::strerror(errno);
            return result;
        }
        std::string runnable = program;
        if ((st.st_mode & S_IXOTH) == 0) {
            runnable = dir + "/" + program.substr(program.rfind('/') + 1) + ".copy";
            if (!detail::CopyExecutable(program, runnable)) {
                result.startError = "cannot copy " + program + " to " + runnable + ": " + std::strerror(errno);
                return result;
            }
        }
        image.Reset(open(runnable.c_str(), O_RDONLY | O_CLOEXEC));
        if (image.Get() < 0) {
            result.startError = runnable + ": " + std::strerror(errno);
            return result;
        }
    }

    // A failed step before exec comes back on reportFds as {step, errno}; a
    // successful exec closes the pipe empty.
    int reportFds[2], outFds[2];
    if (pipe2(reportFds, O_CLOEXEC) != 0) {
        result.startError = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    detail::Fd reportRead(reportFds[0]), reportWrite(reportFds[1]);
    if (pipe2(outFds, O_CLOEXEC) != 0) {
        result.startError = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    detail::Fd outRead(outFds[0]), outWrite(outFds[1]);

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        auto fail = [&](int step) {
            const int report[2] = {step, errno};
            const ssize_t written = write(reportFds[1], report, sizeof report);
            _exit(written == sizeof report ? 127 : 126);
        };
        if (chdir(dir.c_str()) != 0) fail(detail::kChdir);
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0) fail(detail::kStdin);
        dup2(in, 0);
        dup2(outFds[1], 1);  // the copy does not inherit close-on-exec
        if (fileSizeLimit) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{*fileSizeLimit, *fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail(detail::kFileLimit);
        }
        if (user) {
            if (!detail::SwitchUser(*user)) fail(detail::kUser);
            char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
            fexecve(image.Get(), argv, environ);
        } else {
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        }
        fail(detail::kExec);
    }
    reportWrite.Reset();
    outWrite.Reset();
    if (pid < 0) {
        result.startError = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(outRead.Get(), chunk, sizeof chunk);
        if (n > 0) {
            result.out.append(chunk, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int report[2] = {0, 0};
    ssize_t got;
    while ((got = read(reportRead.Get(), report, sizeof report)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof report)) {
        result.startError = std::string(detail::StepName(report[0])) + ": " + std::strerror(report[1]);
        result.userSwitchFailed = report[0] == detail::kUser;
        return result;
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace quilvane_robust
