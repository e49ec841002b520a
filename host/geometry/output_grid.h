// The output grid when no output table is given, chosen as gdalwarp users
// expect: the union of the sources at the first source's pixel size, or
// the pixel size (--tr) and extent (--te) given, with --tap snapping the
// extent to multiples of the pixel size. North up, square to the map axes.
// A plain function: safe on any thread.
#pragma once

#include <vector>

#include "common/status.h"
#include "geometry/affine.h"

namespace quilvane::host {

// The largest side of an output raster, in pixels: beyond it a size, a grid
// or a table is taken to be a mistake rather than a multi-terabyte request.
constexpr int kMaxOutputSide = 1000000;

struct GridRequest {
    bool resolutionGiven = false;
    double xRes = 0, yRes = 0;
    bool extentGiven = false;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool targetAligned = false;
};

// Where a source lies: its raster-to-map transform at pixel corners, and its size.
struct Placement {
    Affine rasterToMap;
    double width = 0, height = 0;
};

struct OutputGrid {
    Affine rasterToMap;  // (xMin, xRes, 0, yMax, 0, -yRes) as a geotransform
    int width = 0, height = 0;
};

// The grid for `sources` (in composing order; the first gives the pixel
// size when none is given). Without --te the grid covers every source
// whole (a column more rather than a sliver less; within 1e-6 pixel of a
// whole number counts as that number, so sheets on one grid give exactly
// their union); with --te the size is the extent over the pixel size
// rounded to the nearest whole number, as in gdalwarp, and without --tr the
// pixel size then fits the extent exactly. Fails when the grid would have
// no pixel or more than maxSide a side. REQUIRES: at least one source.
Result<OutputGrid> ChooseOutputGrid(const GridRequest& request, const std::vector<Placement>& sources,
                                    int maxSide);

}  // namespace quilvane::host
