#include "raster/reader_array.h"

#include "common/concurrent_for.h"

namespace quilvane {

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
    const int32_t rest = i;
    ConcurrentRounds<CRasterReader::Examined> examined(size_t(n - rest), [&](size_t k) {
        const std::string path = pathOf(rest + int32_t(k));
        return path.empty() ? CRasterReader::Examined{} : CRasterReader::Examine(path, samples, false);
    });
    for (; i < n; ++i) {
        CRasterReader::Examined& e = examined.At(size_t(i - rest));
        if (!e.path.empty()) readers_[size_t(i)]->Take(std::move(e));
    }
    return samples;
}

void ReaderArray::CloseAll() {
    for (auto& r : readers_) r->Close();
}

}  // namespace quilvane
