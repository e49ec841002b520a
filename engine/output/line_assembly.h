// Composes an output row from one source: every output pixel takes the source
// pixel that contains the position the two affine transforms land on, after
// snapping to a whole number within kWholeTolerance (ContainingIndex): a
// position left of or above the source gives nothing.
// The columns that can be covered come from covered_columns.h, their source
// positions from column_evaluation.h; this file holds the loops that copy.
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstdint>

#include "output/column_evaluation.h"
#include "raster/craster_reader.h"
#include "tables/cgeotable.h"

namespace quilvane {

// A borrowed view of the output line: `width` pixels of `samples` bytes.
struct LineView {
    uint8_t* data = nullptr;
    uint32_t width = 0;
    uint16_t samples = 0;
};

// Copies one source pixel: 1 byte for grey, 2 for grey with alpha, and the
// first three samples otherwise (further samples of the output pixel stay).
inline uint32_t PixelCopyBytes(uint16_t samples) { return samples < 3 ? samples : 3; }

// For each output column i of `row`: X, Y = output raster to metres (i, row);
// c, r = source metres to raster (X, Y); the pixel is taken when c and r,
// as unsigned, lie below the source's width and height and the row decodes.
// Only the covered columns (CoveredColumns) are evaluated, with `kernel`
// (BestColumnKernel() unless given), so the result is identical to
// evaluating every column while the cost follows the pixels covered.
// Nothing happens when either table has no fitted transforms. The reader's
// samples must equal line.samples.
void TransformRow(const CGeoTable& output, const CGeoTable& source, CRasterReader& reader, int32_t row,
                  LineView line);
void TransformRow(const CGeoTable& output, const CGeoTable& source, CRasterReader& reader, int32_t row,
                  LineView line, ColumnKernel kernel);

// Fills output columns outStart..outEnd from source row srcRow, stepping
// linearly from source column srcStart to srcEnd: offset i = i x ratio with
// ratio = (srcEnd - srcStart) / (outEnd - outStart), snapped and truncated
// like every raster position, so the last offset is exactly the run's end.
// Columns outside the line or the source row are skipped; an outEnd below
// outStart, a row outside the source or one that fails to decode copies
// nothing.
void InsertRowData(CRasterReader& reader, LineView line, int32_t outStart, int32_t outEnd, int32_t srcRow,
                   int32_t srcStart, int32_t srcEnd);

}  // namespace quilvane
