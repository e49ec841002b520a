#include "output/row_spans.h"

#include <algorithm>
#include <cmath>

namespace quilvane {

RowSpan SourceRowSpan(const RowTransforms& t, uint32_t srcWidth, uint32_t srcHeight) {
    const RowSpan every;
    // Source column c = c0 + ci * i + cr * row and row r likewise, for
    // output column i of output row `row`.
    const AffineCoefficients& x = t.ar2m;
    const AffineCoefficients& y = t.br2m;
    const AffineCoefficients& c = t.am2r;
    const AffineCoefficients& r = t.bm2r;
    const double c0 = c.c1 + c.c2 * x.c1 + c.c3 * y.c1;
    const double ci = c.c2 * x.c2 + c.c3 * y.c2;
    const double cr = c.c2 * x.c3 + c.c3 * y.c3;
    const double r0 = r.c1 + r.c2 * x.c1 + r.c3 * y.c1;
    const double ri = r.c2 * x.c2 + r.c3 * y.c2;
    const double rr = r.c2 * x.c3 + r.c3 * y.c3;
    const double det = ci * rr - cr * ri;
    // Nearly parallel axes would put the bound at the mercy of cancellation.
    if (!std::isfinite(det) || !(std::fabs(det) > 1e-12 * (std::fabs(ci * rr) + std::fabs(cr * ri))) ||
        !std::isfinite(c0) || !std::isfinite(r0))
        return every;

    // A pixel is taken where c and r lie in the image: c in [0, width),
    // r in [0, height), give or take the snapping tolerance.
    const double margin = 0.5;
    const double cs[2] = {-margin, double(srcWidth) + margin};
    const double rs[2] = {-margin, double(srcHeight) + margin};
    double lo = INFINITY, hi = -INFINITY, metres = 0;
    for (const double cc : cs)
        for (const double rc : rs) {
            const double dc = cc - c0, dr = rc - r0;
            const double i = (rr * dc - cr * dr) / det;
            const double row = (ci * dr - ri * dc) / det;
            lo = std::min(lo, row);
            hi = std::max(hi, row);
            metres = std::max({metres, std::fabs(x.Eval(i, row)), std::fabs(y.Eval(i, row))});
        }
    // The per-pixel evaluation rounds relative to the metres it passes
    // through; half a pixel must dwarf that.
    const double rounding =
        1e-9 * (std::fabs(c.c1) + std::fabs(r.c1) +
                (std::fabs(c.c2) + std::fabs(c.c3) + std::fabs(r.c2) + std::fabs(r.c3)) * metres);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(rounding < 0.05)) return every;
    RowSpan span;
    span.first = int32_t(std::clamp(std::floor(lo) - 2.0, double(INT32_MIN), double(INT32_MAX)));
    span.last = int32_t(std::clamp(std::ceil(hi) + 2.0, double(INT32_MIN), double(INT32_MAX)));
    return span;
}

}  // namespace quilvane
