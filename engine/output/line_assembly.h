// Composes an output row from one source: every output pixel takes the source
// pixel that the two affine transforms land on, the position truncated toward
// zero after snapping to a whole number within kWholeTolerance (RasterIndex).
// Threading: none; used from the engine's calling thread only.
#pragma once

#include <cstdint>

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
// Only the column interval that the transforms can map into the source
// (widened by a guard band) is evaluated, so the result is identical to
// evaluating every column while the cost follows the pixels covered.
// Nothing happens when either table has no fitted transforms. The reader's
// samples must equal line.samples.
void TransformRow(const CGeoTable& output, const CGeoTable& source, CRasterReader& reader, int32_t row,
                  LineView line);

// The widest vector instructions TransformRow may use to evaluate columns
// (when the processor has them); each gives the same bits. Process-wide,
// Best by default; returns the previous level. For tests and measurements.
enum class VectorLevel { Scalar, Sse2, Avx2, Best };
VectorLevel SetVectorLevel(VectorLevel level);

// What TransformRow computes for output columns first .. first + count - 1:
// source column and row from the output's Ar2m, Br2m (output[0..2],
// output[3..5]) and the source's Am2r, Bm2r (source[0..2], source[3..5]).
// Exposed so tests can hold it to the tables' evaluation bit for bit.
void EvaluateColumns(const double output[6], const double source[6], int32_t row, int32_t first, int count,
                     int32_t* columns, int32_t* rows);

// The same result with every column evaluated through the tables' own
// evaluation functions; kept as the reference the tests compare against.
void TransformRowPerPixel(const CGeoTable& output, const CGeoTable& source, CRasterReader& reader,
                          int32_t row, LineView line);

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
