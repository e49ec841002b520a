#include "raster/reader_array.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace quilvane {
namespace {

// Sources examined per round: results wait in memory until taken in order.
constexpr int32_t kExaminedPerRound = 512;
// Opening a file is mostly waiting on the system; more threads than cores
// still help, up to a point.
constexpr unsigned kMaxExamineThreads = 8;

// Runs work(k) for every k in [0, count) on up to `threads` threads, this
// one included. The first exception thrown is rethrown here after all have
// stopped; work must be safe to run concurrently for different k.
void ForEachConcurrently(int32_t count, unsigned threads, const std::function<void(int32_t)>& work) {
    std::atomic<int32_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto drain = [&] {
        try {
            for (int32_t k; (k = next.fetch_add(1)) < count;) work(k);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            next.store(count);
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && int32_t(t) < count; ++t) {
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

}  // namespace

ReaderArray::ReaderArray(size_t count, size_t cacheBudget, size_t openHandles)
    : cache_(cacheBudget), pool_(openHandles) {
    readers_.reserve(count);
    for (size_t i = 0; i < count; ++i) readers_.push_back(std::make_unique<CRasterReader>(&cache_, &pool_));
}

ReaderArray::~ReaderArray() { CloseAll(); }

CRasterReader* ReaderArray::At(int32_t index) {
    if (index < 0 || index >= Size()) return nullptr;
    return readers_[size_t(index)].get();
}

uint16_t ReaderArray::OpenAll(const std::function<std::string(int32_t)>& pathOf) {
    const int32_t n = Size();
    if (n == 0) return 0;
    const std::string first = pathOf(0);
    if (!first.empty()) readers_[0]->Open(first);
    const uint16_t samples = readers_[0]->GetSamples();
    // Rows of any other width would not fit the output's pixels.
    if (samples == 0) return 0;
    // While the pool has room the sources keep their handles, one by one.
    int32_t i = 1;
    for (; i < n && !pool_.Full(); ++i) {
        const std::string path = pathOf(i);
        if (!path.empty()) readers_[size_t(i)]->Open(path, samples);
    }
    // The rest are opened, checked and closed again: independent work per
    // source, mostly spent waiting on the file system.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::min(kMaxExamineThreads, cores);
    std::vector<CRasterReader::Examined> round;
    while (i < n) {
        const int32_t count = std::min(kExaminedPerRound, n - i);
        round.clear();
        round.resize(size_t(count));
        ForEachConcurrently(count, threads, [&](int32_t k) {
            std::string path = pathOf(i + k);
            if (!path.empty()) round[size_t(k)] = CRasterReader::Examine(path, samples, false);
        });
        for (int32_t k = 0; k < count; ++k, ++i)
            if (!round[size_t(k)].path.empty()) readers_[size_t(i)]->Take(std::move(round[size_t(k)]));
    }
    return samples;
}

void ReaderArray::CloseAll() {
    for (auto& r : readers_) r->Close();
}

}  // namespace quilvane
