/*
 * Tests whether any output pixel of a given column or row lands inside a source image under the
 * engine's own mapping. EngineMapsInto takes one output pixel to map coordinates and then to a
 * source pixel. It reports whether that source pixel lies within the source's width and height.
 * The column and row checks first narrow the range with CandidateRows or CandidateColumns, then
 * probe each candidate pixel and stop at the first hit.
 */
#include "engine_mapping.h"

#include "footprint.h"
#include "quilvane/quilvane.h"

namespace quilvane_host {

bool EngineMapsInto(const Source& source, int column, int row, int* srcColumn, int* srcRow) {
    // Exactly the engine's mapping of an output pixel in TiffTransfomRow.
    const double x = TiffGetNewXByRaster(column, row);
    const double y = TiffGetNewYByRaster(column, row);
    *srcColumn = TiffGetXByMeters(source.index, x, y);
    *srcRow = TiffGetYByMeters(source.index, x, y);
    // Casting to unsigned turns a negative index into a huge value, so one comparison rejects both
    // -1 and anything at or past the width or height.
    return static_cast<unsigned>(*srcColumn) < source.width && static_cast<unsigned>(*srcRow) < source.height;
}

bool EngineCoversColumn(const Source& source, const Affine& outputR2m, int column, int rows) {
    int first = 0, last = -1, c = 0, r = 0;
    // When no candidate range exists, no row can be covered, so the column is not covered.
    if (!CandidateRows(outputR2m, source.metersToRaster, source.width, source.height, source.slack, column,
                       rows, &first, &last))
        return false;
    // The probed source position is discarded; only whether some row maps inside matters.
    for (int row = first; row <= last; ++row)
        if (EngineMapsInto(source, column, row, &c, &r)) return true;
    return false;
}

bool EngineCoversRow(const Source& source, const Affine& outputR2m, int row, int columns) {
    int first = 0, last = -1, c = 0, r = 0;
    // The same as the column check with the axes swapped: candidate columns of one output row,
    // each probed until one maps inside.
    if (!CandidateColumns(outputR2m, source.metersToRaster, source.width, source.height, source.slack, row,
                          columns, &first, &last))
        return false;
    for (int column = first; column <= last; ++column)
        if (EngineMapsInto(source, column, row, &c, &r)) return true;
    return false;
}

}  // namespace quilvane_host
