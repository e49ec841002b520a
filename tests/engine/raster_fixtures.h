// Placements of rasters on the map and the control-point tables that say
// so, for the engine tests; the images come from support/tiff_images.h.
// For test code, one thread at a time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/temp_dir.h"
#include "support/tiff_images.h"

namespace quilvane::test {

// An affine placement of a raster on the map: metres of raster position (c, r).
struct Placement {
    double originX = 1000.0;
    double originY = 5000.0;
    double pixel = 1.0;    // metres per pixel
    double degrees = 0.0;  // rotation of the raster's axes on the map
    double MeterX(double c, double r) const {
        const double a = degrees * M_PI / 180.0;
        return originX + pixel * (std::cos(a) * c + std::sin(a) * r);
    }
    double MeterY(double c, double r) const {
        const double a = degrees * M_PI / 180.0;
        return originY + pixel * (std::sin(a) * c - std::cos(a) * r);
    }
    // The raster position (column, row) of map position (x, y): the inverse.
    void RasterOf(double x, double y, double* c, double* r) const {
        const double a = degrees * M_PI / 180.0, dx = (x - originX) / pixel, dy = (y - originY) / pixel;
        *c = std::cos(a) * dx + std::sin(a) * dy;
        *r = std::sin(a) * dx - std::cos(a) * dy;
    }
};

// Writes a control-point table with the four corners of a width x height raster.
inline bool WriteTable(const std::string& path, const Placement& p, int32_t width, int32_t height) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "Control points\n");
    const int32_t corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    for (int k = 0; k < 4; ++k) {
        const int32_t c = corners[k][0], r = corners[k][1];
        std::fprintf(f, "Label%d (%.9f,%.9f) (%d,%d)\n", k + 1, p.MeterX(c, r), p.MeterY(c, r), c, r);
    }
    return std::fclose(f) == 0;
}

// A small RGB sheet of 12 to 16 x 9 pixels in strips of two rows, every
// other one LZW-compressed, its pixels following `seed`.
inline ImageSpec SmallRgbSheet(uint32_t seed) {
    ImageSpec s;
    s.width = 12 + seed % 5;
    s.height = 9;
    s.samples = 3;
    s.compression = seed % 2 ? COMPRESSION_LZW : COMPRESSION_NONE;
    s.rowsPerStrip = 2;
    s.seed = seed;
    return s;
}

}  // namespace quilvane::test
