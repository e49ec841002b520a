// Ctrl-C (SIGINT), termination requests (SIGTERM) and a hang-up (SIGHUP, a
// closed terminal) during a job: they are recorded instead of ending the
// process, so that the job can remove what it made, and passed on to a
// converter while one runs. The guards: the job's main thread; InterruptSignal
// may be read on any thread.
#pragma once

#include <sys/types.h>

namespace quilvane::host {

// Installs the handlers for its lifetime and restores the previous ones after;
// clears any earlier record. One guard at a time.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    void (*previousInt_)(int);
    void (*previousTerm_)(int);
    void (*previousHup_)(int);
};

// The signal received under the guard (SIGINT, SIGTERM or SIGHUP), or 0.
int InterruptSignal();

// While it lives, a signal caught by the guard is also sent to `child`; one
// that came before the child was known is sent at construction.
class ForwardInterrupts {
public:
    explicit ForwardInterrupts(pid_t child);
    ~ForwardInterrupts();
    ForwardInterrupts(const ForwardInterrupts&) = delete;
    ForwardInterrupts& operator=(const ForwardInterrupts&) = delete;
};

}  // namespace quilvane::host
