// One control point: a raster position paired with a map position.
// Plain values: safe to pass between threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilvane {

// An affine fit needs three points; a table with fewer gets no transform at
// all, and the host refuses it for that reason.
constexpr size_t kFewestControlPoints = 3;

struct ControlPoint {
    int32_t RasterX = 0;  // column, pixels
    int32_t RasterY = 0;  // row, pixels
    double MeterX = 0.0;  // easting, metres
    double MeterY = 0.0;  // northing, metres
};
static_assert(sizeof(ControlPoint) == 24, "control points are 24 bytes");

}  // namespace quilvane
