#include "engine_link/engine_mapping.h"

#include <cmath>
#include <limits>

#include "geometry/footprint.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

// Whether the engine takes a source pixel at output pixel (t, fixed) for some
// t in first..last (alongRow), or at (fixed, t); an unsure one counts.
bool AnyTaken(const Source& source, bool alongRow, int fixed, int first, int last) {
    int c = 0, r = 0;
    for (int t = first; t <= last; ++t)
        if (EngineMapsInto(source, alongRow ? t : fixed, alongRow ? fixed : t, &c, &r)) return true;
    return false;
}

// One of the engine's truncating queries of a source position: its column
// (or row) at map position (x, y).
int Query(int table, bool column, double x, double y) {
    return column ? TiffGetXByMeters(table, x, y) : TiffGetYByMeters(table, x, y);
}

enum class Side { kInside, kBelow, kUnsure };

// For a position (x, y) whose query gave 0 (a value between -1 and 1), on
// which side of 0 the engine's value lies as composing sees it: below 0 by
// more than the snapping tolerance is outside. The engine's slope comes from
// queries far away (their truncation costs a part in 10^8 of it); the value
// is then asked for one source pixel on, from a millionth short of that to a
// millionth past it, where the truncation of the raised value shows the side
// unless the position lies within that millionth of the turning point.
Side SideOfZero(const Source& source, bool column, double x, double y) {
    const Affine& m2r = source.metersToRaster;
    const double sx = column ? m2r.a2 : m2r.b2, sy = column ? m2r.a3 : m2r.b3;
    const double reach = double(1 << 28) / (std::fabs(sx) + std::fabs(sy));
    double gx = sx, gy = sy;
    if (std::isfinite(reach) && reach > 0) {
        const int xm = Query(source.index, column, x - reach, y),
                  xp = Query(source.index, column, x + reach, y);
        const int ym = Query(source.index, column, x, y - reach),
                  yp = Query(source.index, column, x, y + reach);
        const int lost = std::numeric_limits<int>::min();
        if (xm != lost && xp != lost && ym != lost && yp != lost) {
            gx = (double(xp) - double(xm)) / (2 * reach);
            gy = (double(yp) - double(ym)) / (2 * reach);
        }
    }
    const double norm = gx * gx + gy * gy;
    if (!(norm > 0) || !std::isfinite(norm)) return Side::kUnsure;
    const double dx = gx / norm, dy = gy / norm;  // raises the value by one
    constexpr double kMargin = 1e-6;
    const int shortOf = Query(source.index, column, x + (1 - kMargin) * dx, y + (1 - kMargin) * dy);
    const int pastIt = Query(source.index, column, x + (1 + kMargin) * dx, y + (1 + kMargin) * dy);
    if (shortOf >= 1 && pastIt >= 1) return Side::kInside;
    if (shortOf <= 0 && pastIt <= 0) return Side::kBelow;
    return Side::kUnsure;
}

}  // namespace

bool EngineMapsInto(const Source& source, int column, int row, int* srcColumn, int* srcRow, Mapping* how) {
    // Exactly the engine's mapping of an output pixel in TiffTransfomRow.
    const double x = TiffGetNewXByRaster(column, row);
    const double y = TiffGetNewYByRaster(column, row);
    *srcColumn = TiffGetXByMeters(source.index, x, y);
    *srcRow = TiffGetYByMeters(source.index, x, y);
    if (how) *how = Mapping::kSure;
    if (static_cast<unsigned>(*srcColumn) >= source.width || static_cast<unsigned>(*srcRow) >= source.height)
        return false;
    for (const bool axis : {true, false}) {
        if ((axis ? *srcColumn : *srcRow) != 0) continue;
        const Side side = SideOfZero(source, axis, x, y);
        if (side == Side::kBelow) return false;
        if (side == Side::kUnsure && how) *how = Mapping::kUnsure;
    }
    return true;
}

bool EngineCoveredRun(const Source& source, const Affine& outputR2m, int row, int width, int* first,
                      int* last, bool* sure) {
    if (sure) *sure = true;
    int from = 0, to = width - 1;
    if (source.hasInverse && !CandidateColumns(outputR2m, source.metersToRaster, source.width, source.height,
                                               source.slack, row, width, &from, &to))
        return false;
    int c = 0, r = 0;
    const auto maps = [&](int column) {
        Mapping how = Mapping::kSure;
        const bool inside = EngineMapsInto(source, column, row, &c, &r, &how);
        if (sure && how == Mapping::kUnsure) *sure = false;
        return inside;
    };
    while (from <= to && !maps(from)) ++from;
    while (to >= from && !maps(to)) --to;
    if (from > to) return false;
    // The candidates are an estimate: follow the covered run past them.
    while (from > 0 && maps(from - 1)) --from;
    while (to < width - 1 && maps(to + 1)) ++to;
    *first = from;
    *last = to;
    return true;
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
