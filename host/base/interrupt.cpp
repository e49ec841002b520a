#include "base/interrupt.h"

#include <signal.h>

#include <atomic>
#include <csignal>

namespace quilvane::host {
namespace {

// Set in a signal handler and read on any thread: atomics that take no lock.
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
std::atomic<int> caught{0};
// The converter being run, or 0.
std::atomic<pid_t> forwardTo{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

extern "C" void OnInterrupt(int signal) {
    caught = signal;
    const pid_t child = forwardTo;
    if (child > 0) kill(child, signal);
}

}  // namespace

InterruptGuard::InterruptGuard() {
    caught = 0;
    forwardTo = 0;
    previousInt_ = std::signal(SIGINT, OnInterrupt);
    previousTerm_ = std::signal(SIGTERM, OnInterrupt);
    // A closed terminal hangs up on the whole job: it cleans up as for Ctrl-C.
    previousHup_ = std::signal(SIGHUP, OnInterrupt);
}

InterruptGuard::~InterruptGuard() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
    std::signal(SIGHUP, previousHup_);
}

int InterruptSignal() { return caught; }

ForwardInterrupts::ForwardInterrupts(pid_t child) {
    forwardTo = child;
    // A signal that arrived between the fork and this line found no child.
    const int signal = caught;
    if (signal != 0) kill(child, signal);
}

ForwardInterrupts::~ForwardInterrupts() { forwardTo = 0; }

}  // namespace quilvane::host
