// Runs a program as a child process, its output captured in files, standard
// input at end of file; optionally under a file-size limit or with file
// permissions binding even for root.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quilvane_host_test {

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
};

struct ChildSetup {
    std::string cwd;               // empty: the caller's
    rlim_t fileSizeLimit = 0;      // bytes a file may grow to (a full disk); 0: no limit
    bool bindPermissions = false;  // root loses its override of file permissions
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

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

// True when a file of mode 000 at `path` cannot be opened by a child with
// BindFilePermissions; the permission tests are skipped otherwise.
inline bool FilePermissionsCanBind(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!BindFilePermissions()) _exit(2);
        const int fd = open(path.c_str(), O_RDONLY);
        _exit(fd < 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts `program`; `scratch` is a directory for the captured output.
// Returns the child's process id (or -1).
inline pid_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::string& scratch, const ChildSetup& setup = {}) {
    const std::string outPath = scratch + "/.stdout", errPath = scratch + "/.stderr";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(125);
        if (setup.fileSizeLimit != 0) {
            // A write past the limit then fails with EFBIG, as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (setup.bindPermissions && !BindFilePermissions()) _exit(125);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

inline ProcessResult WaitProcess(pid_t pid, const std::string& scratch) {
    ProcessResult r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    }
    r.out = ReadWholeFile(scratch + "/.stdout");
    r.err = ReadWholeFile(scratch + "/.stderr");
    return r;
}

inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::string& scratch, const ChildSetup& setup = {}) {
    return WaitProcess(StartProcess(program, args, scratch, setup), scratch);
}

}  // namespace quilvane_host_test
