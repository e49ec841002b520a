// What the host knows about one source: its table, image and placement.
#pragma once

#include <string>
#include <vector>

#include "affine.h"
#include "common/control_point.h"
#include "footprint.h"

namespace quilvane::host {

struct Source {
    std::string table;
    std::string image;
    int index = -1;  // the engine's table index
    unsigned width = 0;
    unsigned height = 0;
    std::vector<ControlPoint> points;  // as the engine reads them
    Affine rasterToMeters;
    Affine metersToRaster;  // inverse of rasterToMeters; valid when hasInverse
    bool hasInverse = false;
    bool rectified = false;  // passes the engine's rectification test
    double slack = 1.0;      // see FitSlack
    Footprint footprint;
};

}  // namespace quilvane::host
