#include "raster/reader_array.h"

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

void ReaderArray::CloseAll() {
    for (auto& r : readers_) r->Close();
}

}  // namespace quilvane
