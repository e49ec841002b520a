// Owner of the output TIFF, written with the system's fixed tag profile
// (SetOutputProfile). Rows are uncompressed scanlines laid out like rows of
// the raw row file.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/tiff_file.h"

namespace quilvane {

class OutputTiff {
public:
    OutputTiff() = default;
    OutputTiff(const OutputTiff&) = delete;
    OutputTiff& operator=(const OutputTiff&) = delete;
    ~OutputTiff() { Close(); }

    // Creates (replaces) path and sets the profile's tags. Fails when a TIFF
    // is already open here (it stays open), the file cannot be created, or
    // samples is neither 1 nor 3: then the file is closed and left on disk.
    Status Create(const std::string& path, uint32_t width, uint32_t height, uint16_t samples);
    // Writes RowBytes() bytes from `line` as row `row`; the last row
    // (height - 1) also flushes the file. A refused row (outside 0..height-1,
    // or not the row after the last one written: libtiff's uncompressed
    // writer runs past its buffer when rows skip ahead) writes nothing and
    // keeps the TIFF open (kInvalidState); a failed write or flush closes it
    // (kIoError).
    Status WriteRow(const uint8_t* line, uint32_t row);
    // Finishes and closes the file; nothing open: nothing happens.
    void Close() noexcept;

    bool IsOpen() const { return tiff_.IsOpen(); }
    size_t RowBytes() const { return size_t(width_) * samples_; }

    // Bytes libtiff gathers before appending them to the file (at least one row).
    static constexpr tmsize_t kWriteBuffer = tmsize_t(1) << 20;

private:
    TiffFile tiff_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint16_t samples_ = 0;
    uint32_t nextRow_ = 0;  // rows go to libtiff in order only
};

}  // namespace quilvane
