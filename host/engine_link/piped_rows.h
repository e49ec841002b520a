// The engine's raw rows written into a pipe instead of a file, and moved
// from it into their place in another file by a thread of their own (splice:
// no scratch file, no copy through this process's memory). A band's rows go
// straight into the output its job prepared. Linux: the engine opens the
// pipe by its /proc/self/fd name.
#pragma once

#include <signal.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/status.h"
#include "common/unique_fd.h"
#include "engine_link/engine_session.h"

namespace quilvane::host {

class PipedRows {
public:
    // Opens the engine's raw row file on a pipe whose bytes go to `target`
    // (borrowed; open for writing until Finish) from byte `at` on. Null with
    // the reason in *why when the pipe cannot be made or the engine cannot
    // open it; the engine's file is then closed. Calls into the engine: the
    // thread that holds the session.
    static std::unique_ptr<PipedRows> Start(EngineSession& engine, int target, long long at,
                                            std::string* why);

    // Closes the engine's raw row file if Finish did not, and waits for the
    // mover.
    ~PipedRows();
    PipedRows(const PipedRows&) = delete;
    PipedRows& operator=(const PipedRows&) = delete;

    // Closes the engine's raw row file and waits until every byte it wrote
    // is in place. Fails, naming `targetName` and the row (of `rowBytes`
    // bytes, the first being `firstRow`) where writing stopped, when the
    // target could not take them or fewer than `bytes` bytes came.
    Status Finish(long long bytes, long long rowBytes, int firstRow, const std::string& targetName);

    // Whether the target stopped taking rows: composing more is in vain.
    // Safe on any thread.
    bool Failed() const { return failed_; }

private:
    PipedRows(EngineSession& engine, UniqueFd rows, int target, long long at);
    void Move();
    void Join();

    EngineSession& engine_;
    UniqueFd rows_;  // the pipe's reading end
    int target_;
    long long at_;
    bool open_ = true;  // the engine's raw row file
    std::thread mover_;
    sigset_t mask_;  // this thread's signal mask before the mover started
    bool masked_ = false;
    std::vector<char> buffer_;  // the mover's, where splice is not taken
    std::atomic<bool> failed_{false};
    // Set by the mover before it ends.
    long long placed_ = 0;
    int error_ = 0;
};

}  // namespace quilvane::host
