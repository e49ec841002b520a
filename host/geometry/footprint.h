// Where a source image lands in the output raster, worked out from the
// recovered transforms: used to size the output and to skip rows a source
// cannot touch. Exact pixel choices are always left to the engine.
// Plain functions: safe on any thread.
#pragma once

#include "geometry/affine.h"

namespace quilvane::host {

struct Footprint {
    // Output raster positions of the image's corners (0,0), (W,0), (W,H), (0,H).
    double x[4] = {0, 0, 0, 0};
    double y[4] = {0, 0, 0, 0};
    // Rows of the output whose pixels may fall inside the image, guard included.
    double firstRow = 0, lastRow = -1;
    bool valid = false;

    bool MayTouchRow(int row) const { return row >= firstRow && row <= lastRow; }
};

// outputInverse: metres to output raster; sourceR2m: the source's raster to
// metres. `slack`: how far, in source pixels, the engine's own metres-to-raster
// fit may place a position away from the inverse of sourceR2m (the two fits
// differ by the control points' residuals; FitSlack in engine_link/engine_fits.h);
// the footprint grows by it.
Footprint ComputeFootprint(const Affine& outputInverse, const Affine& sourceR2m, unsigned width,
                           unsigned height, double slack);

// Output columns [*first, *last] of `row` that may map inside the source
// (widened by `slack` source pixels and a guard band, clipped to
// [0, outputWidth)); false when none.
bool CandidateColumns(const Affine& outputR2m, const Affine& sourceM2r, unsigned width, unsigned height,
                      double slack, int row, int outputWidth, int* first, int* last);

// Output rows [*first, *last] of `column` that may map inside the source, as
// CandidateColumns, clipped to [0, outputHeight).
bool CandidateRows(const Affine& outputR2m, const Affine& sourceM2r, unsigned width, unsigned height,
                   double slack, int column, int outputHeight, int* first, int* last);

}  // namespace quilvane::host
