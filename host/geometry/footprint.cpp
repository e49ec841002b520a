#include "geometry/footprint.h"

#include <algorithm>
#include <cmath>

namespace quilvane::host {
namespace {

// Slack for the difference between the recovered inverse and the engine's own
// metres-to-raster fit, in output pixels.
constexpr double kGuard = 2.0;

}  // namespace

Footprint ComputeFootprint(const Affine& outputInverse, const Affine& sourceR2m, unsigned width,
                           unsigned height, double slack) {
    Footprint f;
    const double w = width, h = height;
    const double cu[4] = {0, w, w, 0};
    const double cv[4] = {0, 0, h, h};
    double minY = INFINITY, maxY = -INFINITY;
    for (int k = 0; k < 4; ++k) {
        double mx, my;
        sourceR2m.Apply(cu[k], cv[k], &mx, &my);
        outputInverse.Apply(mx, my, &f.x[k], &f.y[k]);
        if (!std::isfinite(f.x[k]) || !std::isfinite(f.y[k])) return f;
        minY = std::min(minY, f.y[k]);
        maxY = std::max(maxY, f.y[k]);
    }
    // The slack in output rows: source pixels measured in output rows.
    double mx0, my0, mx1, my1, x0, y0, x1, y1, x2, y2;
    sourceR2m.Apply(0, 0, &mx0, &my0);
    outputInverse.Apply(mx0, my0, &x0, &y0);
    sourceR2m.Apply(1, 0, &mx1, &my1);
    outputInverse.Apply(mx1, my1, &x1, &y1);
    sourceR2m.Apply(0, 1, &mx1, &my1);
    outputInverse.Apply(mx1, my1, &x2, &y2);
    const double pixel = (std::fabs(y1 - y0) + std::fabs(y2 - y0)) * slack;
    f.firstRow = std::floor(minY - pixel - kGuard);
    f.lastRow = std::ceil(maxY + pixel + kGuard);
    f.valid = std::isfinite(f.firstRow) && std::isfinite(f.lastRow);
    return f;
}

namespace {

// Parameters t in [lo, hi] of the output positions (x0 + t stepX, y0 + t
// stepY) whose source position may lie inside the image, widened by `slack`
// source pixels and the guard band; false when none.
bool CandidateSpan(const Affine& outputR2m, const Affine& sourceM2r, unsigned width, unsigned height,
                   double slack, double x0, double y0, double stepX, double stepY, double lo, double hi,
                   int* first, int* last) {
    // Source position along the line: s(t) = s0 + t * ds, for column and row.
    double mx0, my0, mx1, my1, c0, r0, c1, r1;
    outputR2m.Apply(x0, y0, &mx0, &my0);
    outputR2m.Apply(x0 + stepX, y0 + stepY, &mx1, &my1);
    sourceM2r.Apply(mx0, my0, &c0, &r0);
    sourceM2r.Apply(mx1, my1, &c1, &r1);
    double from = -INFINITY, to = INFINITY;
    // Positions in [0, size) lie in the image.
    auto clip = [&](double s0, double ds, double size) {
        const double low = -slack, high = size + slack;
        if (ds == 0.0) {
            if (!(s0 > low && s0 < high)) to = -INFINITY;
            return;
        }
        double a = (low - s0) / ds, b = (high - s0) / ds;
        if (a > b) std::swap(a, b);
        from = std::max(from, a);
        to = std::min(to, b);
    };
    clip(c0, c1 - c0, width);
    clip(r0, r1 - r0, height);
    if (!(from <= to)) return false;
    const double f = std::max(lo, std::floor(from - kGuard));
    const double l = std::min(hi, std::ceil(to + kGuard));
    if (!(f <= l)) return false;
    *first = static_cast<int>(f);
    *last = static_cast<int>(l);
    return true;
}

}  // namespace

bool CandidateColumns(const Affine& outputR2m, const Affine& sourceM2r, unsigned width, unsigned height,
                      double slack, int row, int outputWidth, int* first, int* last) {
    return CandidateSpan(outputR2m, sourceM2r, width, height, slack, 0, row, 1, 0, 0, outputWidth - 1.0,
                         first, last);
}

bool CandidateRows(const Affine& outputR2m, const Affine& sourceM2r, unsigned width, unsigned height,
                   double slack, int column, int outputHeight, int* first, int* last) {
    return CandidateSpan(outputR2m, sourceM2r, width, height, slack, column, 0, 0, 1, 0, outputHeight - 1.0,
                         first, last);
}

}  // namespace quilvane::host
