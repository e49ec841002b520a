// Independent work on many files at once: opening a file is mostly waiting
// on the system, so an archive of sheets is looked at on every core.
// Threading: ForEachConcurrently may be called from any thread and runs the
// work on threads of its own; a ConcurrentRounds is used from the thread that
// made it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace quilvane {

// Files looked at per round by callers that take the results in order: the
// results of one round wait in memory, not those of the whole list.
constexpr size_t kConcurrentRound = 512;

// Threads for work that mostly waits on the file system: one per core, at
// most eight.
unsigned FileWorkThreads();

// Threads for the first look at files that may not be in the page cache yet
// (an archive fresh from the disk or the network): each then waits for the
// disk, which serves many requests at once as fast as one. Sixteen took half
// the time of two on 100 000 sheets read cold, and cost nothing read warm.
constexpr unsigned kColdFileThreads = 16;

// Runs work(k) for every k in [0, count) on up to `threads` threads, the
// calling one included, and returns when all are done. The first exception
// thrown stops the rest and is rethrown here. work must be safe to run
// concurrently for different k; which thread runs which k is not fixed.
void ForEachConcurrently(size_t count, unsigned threads, const std::function<void(size_t)>& work);

// make(k) for every k in [0, count), made a round of kConcurrentRound at a
// time on `threads` threads and handed out in order: At(k) is asked with k
// rising by one from 0, and makes the round that k begins. make must be safe
// to run concurrently for different k.
template <class T>
class ConcurrentRounds {
public:
    ConcurrentRounds(size_t count, std::function<T(size_t)> make, unsigned threads = FileWorkThreads())
        : count_(count), threads_(threads), make_(std::move(make)) {}

    T& At(size_t k) {
        const size_t inRound = k % kConcurrentRound;
        if (inRound == 0) {
            round_.clear();
            round_.resize(std::min(kConcurrentRound, count_ - k));
            ForEachConcurrently(round_.size(), threads_, [&](size_t j) { round_[j] = make_(k + j); });
        }
        return round_[inRound];
    }

private:
    size_t count_;
    unsigned threads_;
    std::function<T(size_t)> make_;
    std::vector<T> round_;
};

}  // namespace quilvane
