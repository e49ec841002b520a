// A source image's own georeferencing, as GDAL reads it: the geotransform
// from its GeoTIFF tags (tie point and pixel scale, or a rotated
// ModelTransformation), from a world file or a .aux.xml beside it, and its
// CRS. Geotransforms place pixel corners: raster position (0, 0) is the
// top-left corner of the top-left pixel, as in table files.
// The job's main thread, as every GDAL call of the host.
#pragma once

#include <string>

#include <optional>

#include "common/status.h"
#include "geo/crs.h"
#include "geometry/affine.h"

namespace quilvane::host {

struct Georeferencing {
    int width = 0;
    int height = 0;
    bool placed = false;           // a geotransform was found
    Affine rasterToMap;            // when placed: map position of a raster position
    Crs crs;                       // may be unknown even when placed (a world file alone)
    int groundControlPoints = 0;   // GCPs GDAL found (not used for placing)
    std::optional<double> nodata;  // the nodata value its first band declares; none without one
};

// Opens `path` with GDAL's GeoTIFF driver. Fails with GDAL's reason when it
// cannot read the file's header. Not being placed is not a failure: the
// caller decides.
Result<Georeferencing> ReadGeoreferencing(const std::string& path);

}  // namespace quilvane::host
