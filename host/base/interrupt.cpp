#include "base/interrupt.h"

#include <signal.h>

#include <csignal>

namespace quilvane::host {
namespace {

volatile std::sig_atomic_t caught = 0;
// The converter being run, or 0; a pid fits a sig_atomic_t (int) on POSIX.
volatile std::sig_atomic_t forwardTo = 0;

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
}

InterruptGuard::~InterruptGuard() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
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
