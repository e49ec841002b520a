// Loaded with LD_PRELOAD into a test's job (and so into every process it
// starts), this makes the band process of one row misbehave, so that the
// tests can show what a job does when a band or a cluster's worker dies or
// hangs. The shipped program has no such switch. QUILVANE_TEST_ONLY_BAND_FAULT
// says what, for the band started with --rows ROW:END:
//   abort-once:ROW:MARKER        it aborts, once: it creates MARKER first and
//                                is left alone while MARKER exists
//   hang:ROW                     it waits for a signal (a minute at most)
//   kill-parent-once:ROW:MARKER  it kills the process that started it (a
//                                cluster's worker) with SIGKILL, once
//   no-pipe:ROW                  it cannot make a pipe (as where the system
//                                is out of descriptors)
//   no-splice:ROW                its output takes no splice (as some file
//                                systems do not)
// It acts right after the band's first pwrite or splice, which puts the
// first part of its first rows in place (up to a MiB); every other process
// and every later write is left alone. A band that waited a minute for a signal in vain goes
// on as if nothing had happened.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The band's first row, from its command line; "" for any other process.
std::string BandRow() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--rows") return args[i + 1].substr(0, args[i + 1].find(':'));
    return "";
}

// Whether MARKER could be made now: the fault has not happened yet.
bool FirstTime(const std::string& marker) {
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void WaitForASignal() {
    // A signal that came before this point was handled already: the wait is
    // bounded, and the band then notices it and ends as it would.
    for (int i = 0; i < 600; ++i) {
        timespec step{0, 100000000};
        if (nanosleep(&step, nullptr) != 0) return;
    }
}

// The fault asked for this process: its kind and marker; an empty kind when none.
struct Fault {
    std::string kind, marker;
};

Fault FaultHere() {
    const char* setting = std::getenv("QUILVANE_TEST_ONLY_BAND_FAULT");
    if (setting == nullptr) return {};
    const std::string text = setting;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return {};
    const size_t next = text.find(':', colon + 1);
    const std::string row =
        text.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
    if (row != BandRow()) return {};
    return {text.substr(0, colon), next == std::string::npos ? "" : text.substr(next + 1)};
}

void AfterAWrite() {
    static std::atomic<bool> looked{false};
    if (looked.exchange(true)) return;
    // The write's own errno is its caller's to read.
    const int error = errno;
    struct Restore {
        int value;
        ~Restore() { errno = value; }
    } restore{error};
    const Fault fault = FaultHere();
    const std::string& kind = fault.kind;
    const std::string& marker = fault.marker;
    if (kind == "hang") {
        WaitForASignal();
    } else if (kind == "abort-once" && !marker.empty() && FirstTime(marker)) {
        std::abort();
    } else if (kind == "kill-parent-once" && !marker.empty() && FirstTime(marker)) {
        ::kill(getppid(), SIGKILL);
    }
}

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t n = real(fd, data, size, offset);
    AfterAWrite();
    return n;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const ssize_t n = real(fd, data, size, offset);
    AfterAWrite();
    return n;
}

int pipe2(int ends[2], int flags) {
    static const auto real = Next<int (*)(int*, int)>("pipe2");
    static const bool refused = FaultHere().kind == "no-pipe";
    if (refused) {
        errno = ENFILE;
        return -1;
    }
    return real(ends, flags);
}

ssize_t splice(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t size, unsigned int flags) {
    static const auto real = Next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned int)>("splice");
    static const bool refused = FaultHere().kind == "no-splice";
    if (refused) {
        errno = EINVAL;
        return -1;
    }
    const ssize_t n = real(in, inOffset, out, outOffset, size, flags);
    AfterAWrite();
    return n;
}

}  // extern "C"
