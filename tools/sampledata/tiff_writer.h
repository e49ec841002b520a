// Writes 8-bit grey or RGB images as TIFFs in the storage layouts sources come in.
// One thread at a time per file written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quilvane_sampledata {

struct TiffLayout {
    bool tiled = false;
    uint32_t rowsPerStrip = 8;  // stripped images; 0 leaves libtiff's default
    uint32_t tileWidth = 64;    // tiled images (multiples of 16)
    uint32_t tileLength = 64;
    bool lzw = false;
};

// Writes `pixels` (`samples` 1 or 3 per pixel, row by row) to `path`;
// throws std::runtime_error.
void WriteTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t samples,
               const std::vector<uint8_t>& pixels, const TiffLayout& layout);

}  // namespace quilvane_sampledata
