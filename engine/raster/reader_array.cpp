#include "raster/reader_array.h"

#include <algorithm>

#include "common/concurrent_for.h"

namespace quilvane {

ReaderArray::ReaderArray(size_t count, size_t cacheBudget, size_t openHandles, size_t cacheCeiling)
    : cache_(cacheBudget, cacheCeiling), pool_(openHandles) {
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
    auto examine = [&](int32_t index, bool keepOpen) {
        const std::string path = pathOf(index);
        return path.empty() ? CRasterReader::Examined{} : CRasterReader::Examine(path, samples, keepOpen);
    };
    auto take = [&](int32_t index, CRasterReader::Examined& e) {
        if (!e.path.empty()) readers_[size_t(index)]->Take(std::move(e));
    };
    // While the pool has room the sources keep their handles: as many at
    // once as could still take one, so that, as one by one, the handles go
    // to the first sources that open.
    int32_t i = 1;
    while (i < n && !pool_.Full()) {
        const int32_t from = i;
        const int32_t batch =
            int32_t(std::min<size_t>(size_t(n - from), pool_.Capacity() - pool_.OpenCount()));
        ConcurrentRounds<CRasterReader::Examined> kept(
            size_t(batch), [&](size_t k) { return examine(from + int32_t(k), true); });
        for (; i < from + batch; ++i) take(i, kept.At(size_t(i - from)));
    }
    // The rest are opened, checked and closed again: independent work per
    // source, mostly spent waiting on the file system.
    const int32_t rest = i;
    ConcurrentRounds<CRasterReader::Examined> examined(
        size_t(n - rest), [&](size_t k) { return examine(rest + int32_t(k), false); });
    for (; i < n; ++i) take(i, examined.At(size_t(i - rest)));
    return samples;
}

void ReaderArray::CloseAll() {
    for (auto& r : readers_) r->Close();
}

}  // namespace quilvane
