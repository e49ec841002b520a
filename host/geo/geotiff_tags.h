// The GeoTIFF tags (placement and CRS) of a mosaic, as GDAL writes them: a
// one-pixel GeoTIFF that carries them, for a COG laid out without GDAL to
// take over. The job's main thread.
#pragma once

#include <string>

#include "common/status.h"
#include "geo/crs.h"
#include "geometry/affine.h"

namespace quilvane::host {

// Writes `path`; `crs` may be unknown. A failure gives GDAL's reason.
Status WriteGeoTiffTags(const std::string& path, const Affine& rasterToMap, const Crs& crs);

}  // namespace quilvane::host
