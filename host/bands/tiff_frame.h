// The engine's output TIFF without its pixels: the header and directory bytes
// that libtiff writes around the one strip, worked out in memory with the
// same calls the engine makes. Bands fill the strip in place; the frame,
// written around it, makes the file the engine writes in one process.
// Plain functions: safe on any thread (libtiff handles of their own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"

namespace quilvane::host {

struct TiffFrame {
    struct Piece {
        uint64_t offset = 0;
        std::string bytes;
    };
    uint64_t dataOffset = 0;    // where row 0 begins; rows follow unpadded
    uint64_t dataBytes = 0;     // width x height x samples
    std::vector<Piece> pieces;  // every byte outside the strip, in write order
};

// The frame of a width x height TIFF of `samples` (1 or 3) written by the
// engine; fails when libtiff does not lay the pixels out as one contiguous
// strip of uncompressed rows.
Result<TiffFrame> EngineTiffFrame(uint32_t width, uint32_t height, uint16_t samples);

// Writes the frame's pieces into the open file `fd`; false with errno set
// when a write fails.
bool WriteFrame(int fd, const TiffFrame& frame);

}  // namespace quilvane::host
