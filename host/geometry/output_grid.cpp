/*
 * Picks the output's pixel size, extent and pixel count. The pixel size comes from the request or
 * from the first source's pixel side lengths. The extent comes from the request or from the
 * bounding box of every source's corners, and is snapped outward to multiples of the pixel size
 * when asked. Count then turns spans into pixels, and empty or oversized grids are refused. The
 * grid is north up, with its origin at (xMin, yMax).
 */
#include "geometry/output_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quilvane::host {
namespace {

// Pixels across a span: whole pixels covering it, or the nearest number of
// them (gdalwarp's rounding for an extent the user gave).
double Count(double span, double pixel, bool cover) {
    // With span 1000.5 and pixel 10, n is 100.05: covering gives 101 and nearest gives 100, while
    // n = 100.0000001 counts as 100 either way.
    const double n = span / pixel;
    const double nearest = std::round(n);
    if (!cover || std::fabs(n - nearest) < 1e-6) return nearest;
    return std::ceil(n);
}

}  // namespace

Result<OutputGrid> ChooseOutputGrid(const GridRequest& r, const std::vector<Placement>& sources,
                                    int maxSide) {
    double xRes = r.xRes, yRes = r.yRes;
    if (!r.resolutionGiven) {
        // The length of one pixel's sides on the map, also for a rotated sheet.
        const Affine& first = sources.front().rasterToMap;
        // The length of the first column's step, so a rotated sheet's pixel size is its true side;
        // a2 = 3, b2 = 4 gives 5.
        xRes = std::hypot(first.a2, first.b2);
        yRes = std::hypot(first.a3, first.b3);
    }
    double xMin = r.xMin, yMin = r.yMin, xMax = r.xMax, yMax = r.yMax;
    if (!r.extentGiven) {
        xMin = yMin = INFINITY;
        xMax = yMax = -INFINITY;
        for (const Placement& p : sources) {
            // Every corner of every source counts, so the box holds rotated sheets whole.
            const double corners[4][2] = {{0, 0}, {p.width, 0}, {0, p.height}, {p.width, p.height}};
            for (const auto& c : corners) {
                double x, y;
                p.rasterToMap.Apply(c[0], c[1], &x, &y);
                xMin = std::min(xMin, x);
                xMax = std::max(xMax, x);
                yMin = std::min(yMin, y);
                yMax = std::max(yMax, y);
            }
        }
    }
    if (r.targetAligned) {
        // Snaps outward: with xRes 10, xMin 103 becomes 100 and xMax 197 becomes 200.
        xMin = std::floor(xMin / xRes) * xRes;
        xMax = std::ceil(xMax / xRes) * xRes;
        yMin = std::floor(yMin / yRes) * yRes;
        yMax = std::ceil(yMax / yRes) * yRes;
    }
    const bool cover = !r.extentGiven;
    double width = Count(xMax - xMin, xRes, cover);
    double height = Count(yMax - yMin, yRes, cover);
    // A pixel size of 0 makes span / pixel infinite or NaN, which is caught here.
    if (!(std::isfinite(width) && std::isfinite(height)))
        return Status::InvalidData("the sources give no output grid (a pixel size of 0?)");
    if (width < 1 || height < 1)
        return Status::InvalidData("the output grid has no pixels: the extent is less than half a pixel");
    if (std::max(width, height) > maxSide)
        return Status::InvalidData("the output grid would be " +
                                   std::to_string(static_cast<long long>(width)) + " x " +
                                   std::to_string(static_cast<long long>(height)) + " pixels, more than " +
                                   std::to_string(maxSide) + " a side; give a larger --tr or a smaller --te");
    // With only --te given, the pixel size is stretched so that the rounded count fills the extent
    // exactly: 1000 over 10.3 rounds to 97 pixels of about 10.309 each.
    if (r.extentGiven && !r.resolutionGiven) {
        xRes = (xMax - xMin) / width;
        yRes = (yMax - yMin) / height;
    }
    OutputGrid grid;
    grid.width = static_cast<int>(width);
    grid.height = static_cast<int>(height);
    grid.rasterToMap.a1 = xMin;
    grid.rasterToMap.a2 = xRes;
    grid.rasterToMap.b1 = yMax;
    // The y step is negative, so rows run down from yMax.
    grid.rasterToMap.b3 = -yRes;
    return grid;
}

}  // namespace quilvane::host
