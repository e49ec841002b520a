#include "engine_link/engine_mapping.h"

#include "geometry/footprint.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

// Whether the engine takes a source pixel at output pixel (t, fixed) for some
// t in first..last (alongRow), or at (fixed, t).
bool AnyTaken(const Source& source, bool alongRow, int fixed, int first, int last) {
    int c = 0, r = 0;
    for (int t = first; t <= last; ++t)
        if (EngineMapsInto(source, alongRow ? t : fixed, alongRow ? fixed : t, &c, &r)) return true;
    return false;
}

}  // namespace

bool EngineMapsInto(const Source& source, int column, int row, int* srcColumn, int* srcRow) {
    // Exactly the engine's mapping of an output pixel in TiffTransfomRow.
    const double x = TiffGetNewXByRaster(column, row);
    const double y = TiffGetNewYByRaster(column, row);
    *srcColumn = TiffGetXByMeters(source.index, x, y);
    *srcRow = TiffGetYByMeters(source.index, x, y);
    return static_cast<unsigned>(*srcColumn) < source.width && static_cast<unsigned>(*srcRow) < source.height;
}

bool EngineCoversColumn(const Source& source, const Affine& outputR2m, int column, int rows) {
    int first = 0, last = -1;
    return CandidateRows(outputR2m, source.metersToRaster, source.width, source.height, source.slack, column,
                         rows, &first, &last) &&
           AnyTaken(source, false, column, first, last);
}

bool EngineCoversRow(const Source& source, const Affine& outputR2m, int row, int columns) {
    int first = 0, last = -1;
    return CandidateColumns(outputR2m, source.metersToRaster, source.width, source.height, source.slack, row,
                            columns, &first, &last) &&
           AnyTaken(source, true, row, first, last);
}

}  // namespace quilvane::host
