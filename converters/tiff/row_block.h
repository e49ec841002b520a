// The rows on their way from the raw row file to the TIFF. Single-threaded.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace quilvane::converters {

// One buffer holding a run of whole rows: filled from the raw row file with
// one read and lent to libtiff as its write buffer, so the bytes go from file
// to file without a copy in between. Its size is bounded by the larger of one
// row and kTargetBytes, whatever the image height.
class RowBlock {
public:
    static constexpr std::size_t kTargetBytes = std::size_t{1} << 20;

    RowBlock() = default;
    RowBlock(const RowBlock&) = delete;
    RowBlock& operator=(const RowBlock&) = delete;

    // Sizes the buffer for rows of rowBytes (> 0) of an image of height rows.
    // Returns false when the memory cannot be had.
    bool Allocate(std::size_t rowBytes, uint32_t height);

    // Makes libtiff gather its output in this buffer. In a one-strip image
    // libtiff writes the buffer out exactly when it is full, which is when the
    // run ends; otherwise libtiff gets a buffer of its own of the same size.
    // REQUIRES: Allocate succeeded, no row written yet; the TIFF is closed
    // before this block is destroyed (libtiff borrows the buffer until then).
    void LendTo(TIFF* tiff);

    // Row r of the image, rows asked for in order from 0. Reads the next run
    // from raw (borrowed) when r starts one. Returns nullptr when the file
    // ends (or fails) before row r is complete.
    unsigned char* Row(uint32_t r, FILE* raw);

private:
    std::unique_ptr<unsigned char[]> data_;
    std::size_t rowBytes_ = 0;
    std::size_t rowsPerRun_ = 0;
    uint32_t height_ = 0;
    std::size_t filled_ = 0;  // bytes of the current run that were read
};

}  // namespace quilvane::converters
