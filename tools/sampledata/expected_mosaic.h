// The mosaic the engine must produce from the sample sheets, worked out from
// the sheets' exact placements rather than from fitted transforms.
// Single-threaded, like the generator.
#pragma once

#include <cstdint>
#include <vector>

#include "sheet.h"

namespace quilvane_sampledata {

// Output raster: 1 m pixels, north up; pixel (i, j) spans local positions
// i to i + 1 east and j to j + 1 south, its top-left corner at (i, j), and
// takes the sheet pixel that contains that corner.
struct ExpectedMosaic {
    uint32_t width = 0, height = 0;
    uint16_t samples = 3;         // that of the first sheet
    std::vector<uint8_t> pixels;  // 255 where no sheet reaches
};

// The bounding box of all sheets from column and row 0: a column is covered
// while it lies left of the rightmost corner.
void MosaicSize(const std::vector<Sheet>& sheets, uint32_t* width, uint32_t* height);

// Nearest pixel with truncation toward zero, sheets in order, later ones
// winning. Throws std::logic_error when some position lies within `margin`
// of a pixel edge without being on it (the layout would then depend on
// rounding).
ExpectedMosaic ComposeExpected(const std::vector<Sheet>& sheets, uint32_t width, uint32_t height,
                               double margin);

}  // namespace quilvane_sampledata
