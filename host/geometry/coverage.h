// How much of a source's footprint lies on the output raster: pixel (c, r)
// of either raster covers raster positions [c, c + 1) x [r, r + 1), as the
// engine takes the pixel that contains a position, so the output covers
// [0, W) x [0, H).
// Plain functions: safe on any thread.
#pragma once

#include <string>

#include "geometry/footprint.h"

namespace quilvane::host {

struct Coverage {
    double insideFraction = 0;  // of the footprint's area, from 0 to 1
    // Sides of the output that the footprint reaches beyond.
    bool left = false, right = false, above = false, below = false;

    bool None() const { return insideFraction <= 0; }
    bool Partial() const { return !None() && (left || right || above || below); }
};

// Requires footprint.valid and a width and height of at least 1.
Coverage MeasureCoverage(const Footprint& footprint, int width, int height);

// "left of column 0, above row 0": the sides a partial coverage lies beyond.
std::string OutsideSides(const Coverage& coverage, int width, int height);

}  // namespace quilvane::host
