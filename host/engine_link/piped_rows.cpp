#include "engine_link/piped_rows.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "base/paths.h"
#include "base/write_all.h"

namespace quilvane::host {
namespace {

constexpr size_t kMoveBytes = size_t{1} << 20;

// The signals that stop a band.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

}  // namespace

std::unique_ptr<PipedRows> PipedRows::Start(EngineSession& engine, int target, long long at,
                                            std::string* why) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *why = std::string("cannot make a pipe for the band's rows: ") + std::strerror(errno);
        return nullptr;
    }
    UniqueFd rows(ends[0]), writer(ends[1]);
    // A larger pipe lets the engine's buffered writes through in fewer turns.
    (void)fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kMoveBytes));
    const Status opened =
        engine.CreateRawRowFile("/proc/self/fd/" + std::to_string(ends[1]), "the band's rows pipe");
    if (!opened.ok()) {
        *why = opened.message();
        return nullptr;
    }
    // The engine holds the pipe now: its end of it marks the end of the rows.
    writer.Close();
    std::unique_ptr<PipedRows> piped(new PipedRows(engine, std::move(rows), target, at));
    try {
        piped->buffer_.resize(kMoveBytes);
        piped->mover_ = std::thread([p = piped.get()] { p->Move(); });
    } catch (const std::exception& e) {
        *why = std::string("cannot start moving the band's rows: ") + e.what();
        return nullptr;  // the destructor closes the engine's file
    }
    // While rows flow, the mover takes the signals that stop a band: this
    // thread may be waiting on a full pipe, a wait the handler only resumes,
    // while the mover's waits end with them. The handler's flag is seen by
    // the composing all the same.
    const sigset_t stop = StopSignals();
    piped->masked_ = pthread_sigmask(SIG_BLOCK, &stop, &piped->mask_) == 0;
    return piped;
}

PipedRows::PipedRows(EngineSession& engine, UniqueFd rows, int target, long long at)
    : engine_(engine), rows_(std::move(rows)), target_(target), at_(at) {}

PipedRows::~PipedRows() {
    if (open_) engine_.CloseRawRowFile();
    Join();
}

void PipedRows::Join() {
    if (mover_.joinable()) mover_.join();
    // A signal that came once the mover had gone waits for this.
    if (masked_) pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    masked_ = false;
}

void PipedRows::Move() {
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    long long placed = 0;
    int error = 0;
    bool splicing = true;
    for (;;) {
        ssize_t n;
        if (splicing) {
            loff_t to = at_ + placed;
            n = splice(rows_.Get(), nullptr, target_, &to, kMoveBytes, SPLICE_F_MOVE | SPLICE_F_MORE);
            // Some file systems take no splice: then through a buffer.
            if (n < 0 && errno == EINVAL && placed == 0) {
                splicing = false;
                continue;
            }
        } else {
            n = read(rows_.Get(), buffer_.data(), buffer_.size());
            size_t put = 0;
            if (n > 0 && !WriteAll(target_, buffer_.data(), size_t(n), at_ + placed, &put)) {
                placed += static_cast<long long>(put);
                error = errno;
                break;
            }
        }
        if (n > 0) {
            placed += n;
        } else if (n == 0) {
            break;  // the engine closed its file
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    if (error != 0) {
        // The engine must never block on a full pipe: what it still writes
        // goes nowhere, and the failure is told once it has stopped.
        failed_ = true;
        for (;;) {
            const ssize_t n = read(rows_.Get(), buffer_.data(), buffer_.size());
            if (n == 0 || (n < 0 && errno != EINTR)) break;
        }
    }
    placed_ = placed;
    error_ = error;
}

Status PipedRows::Finish(long long bytes, long long rowBytes, int firstRow, const std::string& targetName) {
    open_ = false;
    const bool closed = engine_.CloseRawRowFile();
    Join();
    auto failed = [&](const std::string& why) {
        return Status::IoError("cannot write row " + std::to_string(firstRow + placed_ / rowBytes) + " of " +
                               Quoted(targetName) + ": " + why);
    };
    if (error_ != 0) return failed(std::strerror(error_));
    if (!closed) return failed("the engine could not write its last rows");
    if (placed_ != bytes) return failed("the band's rows ended early");
    return Status::Ok();
}

}  // namespace quilvane::host
