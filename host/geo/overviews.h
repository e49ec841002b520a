// External overviews beside a finished TIFF mosaic, "<tiff>.ovr", so that
// GIS programs draw a large mosaic at once at any scale. The TIFF itself
// keeps its exact profile.
// The job's main thread, under its interrupt guard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"

namespace quilvane::host {

std::string OverviewPath(const std::string& tiff);

// Halvings from 2 on, until the smallest overview fits in 256 x 256
// pixels; none for an image that fits already.
std::vector<int> OverviewFactors(int width, int height);

// Builds them with GDAL, averaging (around the pixels equal to `nodata`,
// when given), compressed with DEFLATE, on `threads` cores (unless
// GDAL_NUM_THREADS says otherwise). A failure or an interruption (under the
// job's interrupt guard) removes the partial file and says why.
Status BuildOverviews(const std::string& tiff, bool showProgress,
                      std::optional<uint8_t> nodata = std::nullopt, int threads = 1);

}  // namespace quilvane::host
