// What the host knows about the mosaic: its table, its placement through the
// engine's fit, and its size. A plain record: one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "common/control_point.h"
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

}  // namespace quilvane::host
