// Control-point tables written from a geotransform, for sources placed by
// their own georeferencing and for an output grid given by its pixel size
// and extent: the engine reads tables only. Plain functions: safe on any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/control_point.h"
#include "common/status.h"
#include "geometry/affine.h"

namespace quilvane::host {

// The table of a width x height raster whose pixel corners lie at
// rasterToMap: its four corners and one inner point, each map position
// printed with 17 significant digits, so that the engine's fit gives back
// the transform to the last bits and a sheet on the output's grid maps pixel
// for pixel. `about` becomes the first line (where the table comes from).
// REQUIRES: width and height from 1 to 2147483647.
std::string GeneratedTableText(const Affine& rasterToMap, uint32_t width, uint32_t height,
                               const std::string& about);

// The points of that table exactly as the engine reads them from its text:
// each line parsed by the table reader's own rule, so that a report of them
// shows what the engine fits, without reading the file back. Fails when a
// corner lies beyond the numbers a table holds (not finite).
Result<std::vector<ControlPoint>> GeneratedTablePoints(const Affine& rasterToMap, uint32_t width,
                                                       uint32_t height);

}  // namespace quilvane::host
