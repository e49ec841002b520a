/*
 * Runs independent work items on several threads that share one atomic counter: each thread, the
 * caller's included, takes the next index until all are taken. The first exception is kept, stops
 * the others after their current item, and is rethrown once every helper is joined.
 */
#include "common/concurrent_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quilvane {

// Never 0, even when hardware_concurrency reports 0.
unsigned FileWorkThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

void ForEachConcurrently(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto drain = [&] {
        try {
            for (size_t k; (k = next.fetch_add(1)) < count;) work(k);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            // Pushing the counter to count makes every thread stop after the item it is on.
            next.store(count);
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && t < count; ++t) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error&) {
            break;  // fewer threads then; this one drains the rest
        }
    }
    drain();
    for (std::thread& h : helpers) h.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quilvane
