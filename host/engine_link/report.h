// The --report text: per table, its control points with the residuals of the
// engine's fit, RMS, rectification test, image size and samples.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/control_point.h"
#include "engine_link/source.h"
#include "geometry/affine.h"

namespace quilvane::host {

struct OutputDescription {
    std::string table;
    std::string origin;  // for a table the job wrote, what it describes ("the grid ...")
    std::vector<ControlPoint> points;
    Affine rasterToMeters;
    bool rectified = false;
    int width = 0;
    int height = 0;
    int samples = 0;
};

void PrintReport(std::FILE* out, const OutputDescription& output, const std::vector<Source>& sources);

// The engine's rectification test applied to the output table through its
// own queries (the engine offers the test for source tables only).
bool OutputTableRectified(const std::vector<ControlPoint>& points);

}  // namespace quilvane::host
