// The --report text: per table, its control points with the residuals of the
// engine's fit, RMS, rectification test, image size and samples, and which
// sheets have nodata (what the mosaic leaves out of them).
// Calls into the engine: the thread that holds the session.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/control_point.h"
#include "engine_link/layered_rows.h"
#include "engine_link/output_description.h"
#include "engine_link/source.h"
#include "geometry/affine.h"

namespace quilvane::host {

// A control point against its table's fit: where the fit puts its raster
// position, less its map position, in metres and in the table's pixels.
struct Residual {
    double dx = 0, dy = 0;  // metres
    double meters = 0;
    double pixels = 0;
    bool pixelsKnown = false;  // false when the fit is singular
};
Residual ResidualOf(const ControlPoint& point, const Affine& rasterToMeters);

void PrintReport(std::FILE* out, const OutputDescription& output, const std::vector<Source>& sources,
                 const NodataRule& nodata);

}  // namespace quilvane::host
