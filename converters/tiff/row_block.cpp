#include "converters/tiff/row_block.h"

#include <algorithm>
#include <new>

namespace quilvane::converters {

bool RowBlock::Allocate(std::size_t rowBytes, uint32_t height) {
    rowBytes_ = rowBytes;
    height_ = height;
    rowsPerRun_ = std::max<std::size_t>(1, kTargetBytes / rowBytes);
    if (height > 0) rowsPerRun_ = std::min<std::size_t>(rowsPerRun_, height);
    // Uninitialised on purpose: only bytes that were read are written out.
    data_.reset(new (std::nothrow) unsigned char[rowsPerRun_ * rowBytes_]);
    return data_ != nullptr;
}

void RowBlock::LendTo(TIFF* tiff) {
    const tmsize_t bytes = static_cast<tmsize_t>(rowsPerRun_ * rowBytes_);
    // With several strips libtiff would empty the buffer at strip ends too,
    // and the rows handed in would no longer sit where it writes next.
    (void)TIFFWriteBufferSetup(tiff, TIFFNumberOfStrips(tiff) == 1 ? data_.get() : nullptr, bytes);
}

unsigned char* RowBlock::Row(uint32_t r, FILE* raw) {
    const std::size_t inRun = r % rowsPerRun_;
    if (inRun == 0) {
        const std::size_t rows = std::min<std::size_t>(rowsPerRun_, height_ - r);
        filled_ = std::fread(data_.get(), 1, rows * rowBytes_, raw);
    }
    const std::size_t offset = inRun * rowBytes_;
    if (filled_ < offset + rowBytes_) return nullptr;
    return data_.get() + offset;
}

}  // namespace quilvane::converters
