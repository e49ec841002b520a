/*
 * Rebuilds affine raster-to-meter transforms for the output and for each source from the engine's
 * point queries. It then estimates how far each source's fit strays from the engine's own inverse
 * mapping, and fills in each source's placement and footprint.
 */
#include "engine_link/engine_fits.h"

#include <algorithm>
#include <cmath>

#include "geometry/footprint.h"
#include "quilvane/quilvane.h"

namespace quilvane::host {
namespace {

// The queries take integer raster positions: sampling at a far position and
// dividing recovers the slopes with little cancellation error.
constexpr int kStep = 1 << 20;

// Offsets come from the origin and slopes from differences over kStep pixels along each axis; the
// result is exact only when the engine's mapping is affine.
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

Affine OutputRasterToMeters() {
    return Recover([](int x, int y) { return TiffGetNewXByRaster(x, y); },
                   [](int x, int y) { return TiffGetNewYByRaster(x, y); });
}

Affine SourceRasterToMeters(int table) {
    return Recover([table](int x, int y) { return TiffGetXByRaster(table, x, y); },
                   [table](int x, int y) { return TiffGetYByRaster(table, x, y); });
}

double FitSlack(int table, const Affine& sourceR2m, unsigned width, unsigned height) {
    const double w = width, h = height;
    const double cu[4] = {0, w, w, 0};
    const double cv[4] = {0, 0, h, h};
    double slack = 0;
    for (int k = 0; k < 4; ++k) {
        double mx, my;
        sourceR2m.Apply(cu[k], cv[k], &mx, &my);
        const double c = TiffGetXByMeters(table, mx, my);
        const double r = TiffGetYByMeters(table, mx, my);
        // Each corner goes to meters through the fitted transform and back to raster through the
        // engine; a corner coming back at column w + 0.3 makes the slack at least 0.3, so 1.3
        // after the added pixel.
        slack = std::max({slack, std::fabs(c - cu[k]), std::fabs(r - cv[k])});
    }
    return slack + 1.0;
}

bool OutputTableRectified(const std::vector<ControlPoint>& points) {
    if (points.size() < 2) return false;
    const ControlPoint& p1 = points[0];
    const ControlPoint& p2 = points[1];
    const double dx = p2.MeterX - p1.MeterX, dy = p2.MeterY - p1.MeterY;
    // The larger of the two points' offsets picks the axis: a move along only that meter axis must
    // leave the engine's other raster coordinate exactly equal to p1's, which holds when raster
    // and meter axes are aligned.
    if (std::fabs(dy) < std::fabs(dx)) return TiffGetNewYByMeters(p1.MeterX + dx, p1.MeterY) == p1.RasterY;
    return TiffGetNewXByMeters(p1.MeterX, p1.MeterY + dy) == p1.RasterX;
}

bool PlaceSources(OutputDescription& output, std::vector<Source>& sources) {
    output.rasterToMeters = OutputRasterToMeters();
    output.rectified = OutputTableRectified(output.points);
    Affine outputInverse;
    const bool invertible = output.rasterToMeters.Inverse(&outputInverse);
    for (Source& s : sources) {
        s.rasterToMeters = SourceRasterToMeters(s.index);
        s.hasInverse = s.rasterToMeters.Inverse(&s.metersToRaster);
        s.rectified = TiffCheckRectify(s.index) == 1;
        // Slack is set before the footprint because the footprint is computed from it.
        s.slack = FitSlack(s.index, s.rasterToMeters, s.width, s.height);
        // Without an output inverse, the footprint is left as it was.
        if (invertible)
            s.footprint = ComputeFootprint(outputInverse, s.rasterToMeters, s.width, s.height, s.slack);
    }
    return invertible;
}

}  // namespace quilvane::host
