// -f cog: the composed raw row file turned into a Cloud Optimized GeoTIFF by
// GDAL's COG driver (tiled, compressed, with overviews, the CRS and the
// geotransform inside). The engine's and lindorra's TIFF profiles are not
// involved.
// The job's main thread: GDAL runs its own workers, and an interruption
// under the job's guard stops it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "geo/crs.h"
#include "geometry/affine.h"

namespace quilvane::host {

struct CogPlan {
    std::string rawPath;  // the raw row file: rows of width x samples bytes
    std::string output;   // the COG to write
    int width = 0, height = 0, samples = 0;
    Affine rasterToMap;             // at pixel corners
    Crs crs;                        // may be unknown
    std::optional<uint8_t> nodata;  // the mosaic's nodata value, when it declares one
    // NAME=VALUE options for the COG driver after ours (COMPRESS=DEFLATE,
    // PREDICTOR=YES, RESAMPLING=AVERAGE), so the user's win.
    std::vector<std::string> creationOptions;
    int threads = 1;  // that compress its tiles (NUM_THREADS, unless the user's options say)
    bool showProgress = false;
};

// Refuses, with kInvalidArgument naming it and GDAL's reason, a creation
// option that GDAL's COG driver does not know or a value it does not take;
// Ok when all are known (or when GDAL has no COG driver, which WriteCog says).
Status CheckCogOptions(const std::vector<std::string>& creationOptions);

// Writes the COG. The raw row file is left as it is. On a failure or an
// interruption (under the job's interrupt guard) nothing stays at the
// output, and the reason comes back naming the file.
Status WriteCog(const CogPlan& plan);

// The raw row file seen through GDAL: a VRT of raw bands, as its XML text.
std::string RawRowFileVrt(const std::string& rawPath, int width, int height, int samples);

}  // namespace quilvane::host
