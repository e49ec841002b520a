// Independent work on many files at once: opening a file is mostly waiting
// on the system, so an archive of sheets is looked at on every core.
#pragma once

#include <cstddef>
#include <functional>

namespace quilvane {

// Files looked at per round by callers that take the results in order: the
// results of one round wait in memory, not those of the whole list.
constexpr size_t kConcurrentRound = 512;

// Threads for work that mostly waits on the file system: one per core, at
// most eight.
unsigned FileWorkThreads();

// Runs work(k) for every k in [0, count) on up to `threads` threads, the
// calling one included, and returns when all are done. The first exception
// thrown stops the rest and is rethrown here. work must be safe to run
// concurrently for different k; which thread runs which k is not fixed.
void ForEachConcurrently(size_t count, unsigned threads, const std::function<void(size_t)>& work);

}  // namespace quilvane
