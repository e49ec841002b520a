// What the host knows about one source: its table, image and placement.
#pragma once

#include <string>
#include <vector>

#include "affine.h"
#include "common/control_point.h"
#include "footprint.h"
#include "paths.h"

namespace quilvane::host {

struct Source {
    // The table the host reads and names: the user's, or one written from
    // the image's georeferencing into the job's working folder.
    std::string table;
    // What the engine reads when not `table` itself: a link to it beside a
    // link to the image, or a table written into the working folder. Kept
    // apart only then: a mosaic of many sheets holds each path once.
    std::string engineTable;
    // The image, as the user named it; empty where it is the table's own
    // (ImagePathForTable), as for most sheets: see Image().
    std::string image;
    bool written = false;  // `table` was written from the georeferencing of the image
    int index = -1;  // the engine's table index
    unsigned width = 0;
    unsigned height = 0;
    std::vector<ControlPoint> points;  // as the engine reads them; kept for --report only
    Affine rasterToMeters;
    Affine metersToRaster;  // inverse of rasterToMeters; valid when hasInverse
    bool hasInverse = false;
    bool rectified = false;  // passes the engine's rectification test
    double slack = 1.0;      // see FitSlack
    Footprint footprint;

    const std::string& EngineTable() const { return engineTable.empty() ? table : engineTable; }
    std::string Image() const { return image.empty() ? ImagePathForTable(table) : image; }
};

}  // namespace quilvane::host
