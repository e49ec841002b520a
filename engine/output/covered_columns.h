// Covered-column geometry: which output columns of a row can take a pixel
// from a source at all, so that line assembly evaluates only those and its
// cost follows the pixels covered rather than the output width.
// Threading: pure functions.
#pragma once

#include <cstdint>

#include "output/column_evaluation.h"

namespace quilvane {

// Output columns first .. last (inclusive); empty when first > last.
struct ColumnInterval {
    int64_t first;
    int64_t last;
    bool Empty() const { return first > last; }
};

// The columns of 0 .. width - 1 of `row` whose exact evaluation may land
// inside a source of srcWidth x srcHeight pixels. Every column outside the
// interval evaluates to a position outside the source, so evaluating only
// the interval gives the same line as evaluating every column. The interval
// is computed from the composed transform and widened by a guard band that
// follows the magnitudes inside the per-pixel evaluation.
ColumnInterval CoveredColumns(const RowTransforms& t, int32_t row, uint32_t width, uint32_t srcWidth,
                              uint32_t srcHeight);

}  // namespace quilvane
