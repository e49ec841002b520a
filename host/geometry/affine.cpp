#include "geometry/affine.h"

#include <cmath>

#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

// The queries take integer raster positions: sampling at a far position and
// dividing recovers the slopes with little cancellation error.
constexpr int kStep = 1 << 20;

template <typename FX, typename FY>
Affine Recover(FX evalX, FY evalY) {
    Affine t;
    t.a1 = evalX(0, 0);
    t.b1 = evalY(0, 0);
    t.a2 = (evalX(kStep, 0) - t.a1) / kStep;
    t.a3 = (evalX(0, kStep) - t.a1) / kStep;
    t.b2 = (evalY(kStep, 0) - t.b1) / kStep;
    t.b3 = (evalY(0, kStep) - t.b1) / kStep;
    return t;
}

}  // namespace

bool Affine::SolveLinear(double dx, double dy, double* du, double* dv) const {
    const double det = Determinant();
    if (det == 0.0 || !std::isfinite(det)) return false;
    *du = (b3 * dx - a3 * dy) / det;
    *dv = (a2 * dy - b2 * dx) / det;
    return std::isfinite(*du) && std::isfinite(*dv);
}

bool Affine::Inverse(Affine* inverse) const {
    const double det = Determinant();
    if (det == 0.0 || !std::isfinite(det)) return false;
    Affine r;
    r.a2 = b3 / det;
    r.a3 = -a3 / det;
    r.b2 = -b2 / det;
    r.b3 = a2 / det;
    r.a1 = -(r.a2 * a1 + r.a3 * b1);
    r.b1 = -(r.b2 * a1 + r.b3 * b1);
    const double all[] = {r.a1, r.a2, r.a3, r.b1, r.b2, r.b3};
    for (double v : all)
        if (!std::isfinite(v)) return false;
    *inverse = r;
    return true;
}

Affine OutputRasterToMeters() {
    return Recover([](int x, int y) { return TiffGetNewXByRaster(x, y); },
                   [](int x, int y) { return TiffGetNewYByRaster(x, y); });
}

Affine SourceRasterToMeters(int table) {
    return Recover([table](int x, int y) { return TiffGetXByRaster(table, x, y); },
                   [table](int x, int y) { return TiffGetYByRaster(table, x, y); });
}

}  // namespace quilvane::host
