/*
 * Solves the 2x2 linear part of an Affine by Cramer's rule, for one difference vector or for the
 * whole inverse. Both refuse a zero or non-finite determinant and any non-finite result.
 */
#include "geometry/affine.h"

#include <cmath>

namespace quilvane::host {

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
    // The inverse's offset is chosen so that (a1, b1) maps back to (0, 0).
    r.a1 = -(r.a2 * a1 + r.a3 * b1);
    r.b1 = -(r.b2 * a1 + r.b3 * b1);
    const double all[] = {r.a1, r.a2, r.a3, r.b1, r.b2, r.b3};
    for (double v : all)
        if (!std::isfinite(v)) return false;
    *inverse = r;
    return true;
}

}  // namespace quilvane::host
