// Continuous affine transforms for the host's own geometry (footprints, world
// file, residuals): the engine's fits as recovered from its coordinate
// queries (engine_link/engine_fits.h), or geotransforms. A plain value: safe
// to pass between threads.
#pragma once

namespace quilvane::host {

// x' = a1 + a2 * u + a3 * v;  y' = b1 + b2 * u + b3 * v
struct Affine {
    double a1 = 0, a2 = 0, a3 = 0;
    double b1 = 0, b2 = 0, b3 = 0;

    void Apply(double u, double v, double* x, double* y) const {
        *x = a1 + a2 * u + a3 * v;
        *y = b1 + b2 * u + b3 * v;
    }
    double Determinant() const { return a2 * b3 - a3 * b2; }
    // Maps a difference vector back through the linear part; false when singular.
    bool SolveLinear(double dx, double dy, double* du, double* dv) const;
    // The inverse transform; false when the linear part is singular or not finite.
    bool Inverse(Affine* inverse) const;
};

}  // namespace quilvane::host
