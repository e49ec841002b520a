#include "output/covered_columns.h"

#include <algorithm>
#include <cmath>

namespace quilvane {

namespace {

// Narrows `iv` to the columns i where value(i) = base + slope * i can lie in
// [-kWholeTolerance, limit): every column whose pixel (ContainingIndex) falls
// in 0..limit-1 lies there (snapping only ever takes a value within the
// tolerance of limit out of the image, never one outside into it). The band
// `tol` absorbs the rounding that separates this composed form from the
// evaluation done pixel by pixel.
void Narrow(ColumnInterval& iv, double base, double slope, double limit, double tol) {
    if (iv.Empty()) return;
    if (!std::isfinite(base) || !std::isfinite(slope) || !std::isfinite(tol)) return;  // keep all
    const double lo = -kWholeTolerance - tol;
    const double hi = limit + tol;
    if (slope == 0.0) {
        if (base < lo || base > hi) iv.last = iv.first - 1;
        return;
    }
    double a = (lo - base) / slope;
    double b = (hi - base) / slope;
    if (a > b) std::swap(a, b);
    // Clamp in double before converting, and widen by two columns.
    const double from = std::max(std::floor(a) - 2.0, double(iv.first));
    const double to = std::min(std::ceil(b) + 2.0, double(iv.last));
    if (std::isnan(from) || std::isnan(to)) return;
    if (from > to) {
        iv.last = iv.first - 1;
        return;
    }
    iv.first = int64_t(from);
    iv.last = int64_t(to);
}

}  // namespace

ColumnInterval CoveredColumns(const RowTransforms& t, int32_t row, uint32_t width, uint32_t srcWidth,
                              uint32_t srcHeight) {
    ColumnInterval iv{0, int64_t(width) - 1};
    if (width == 0) return iv;
    const double n = double(width);
    // Map position of column 0 and its change per column.
    const double x0 = t.ar2m.c1 + t.ar2m.c3 * row;
    const double y0 = t.br2m.c1 + t.br2m.c3 * row;
    const double dx = t.ar2m.c2;
    const double dy = t.br2m.c2;
    // Bounds the magnitudes inside the per-pixel evaluation, whose rounding
    // follows its terms: a large origin cancelled by the row term leaves
    // x0, y0 small but the error large.
    const double span = std::fabs(t.ar2m.c1) + std::fabs(t.ar2m.c3 * row) + std::fabs(t.br2m.c1) +
                        std::fabs(t.br2m.c3 * row) + (std::fabs(dx) + std::fabs(dy)) * n;

    const double c1 = t.am2r.c1, c2 = t.am2r.c2, c3 = t.am2r.c3;
    const double r1 = t.bm2r.c1, r2 = t.bm2r.c2, r3 = t.bm2r.c3;
    // Relative 1e-9 of every magnitude involved is many orders above double
    // rounding, and 1e-3 pixel covers values near zero.
    const double tolC = 1e-9 * (std::fabs(c1) + (std::fabs(c2) + std::fabs(c3)) * span) + 1e-3;
    const double tolR = 1e-9 * (std::fabs(r1) + (std::fabs(r2) + std::fabs(r3)) * span) + 1e-3;
    Narrow(iv, c1 + c2 * x0 + c3 * y0, c2 * dx + c3 * dy, double(srcWidth), tolC);
    Narrow(iv, r1 + r2 * x0 + r3 * y0, r2 * dx + r3 * dy, double(srcHeight), tolR);
    return iv;
}

}  // namespace quilvane
