// Turned sheets for the sweep tests: a control-point table for a raster
// turned about its centre, and the mosaic expected from such sheets worked
// out pixel by pixel through the tables' own evaluation and the sheets'
// known samples, apart from any reader or cache.
// For test code, one thread at a time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "per_pixel_reference.h"
#include "support/tiff_images.h"
#include "tables/cgeotable.h"

namespace quilvane::test {

// A width x height raster of 1 m pixels turned by `degrees` about the map
// point (cx, cy).
struct TurnedSheet {
    uint32_t width, height;
    double cx, cy, degrees;
    double MeterX(double c, double r) const {
        const double a = degrees * M_PI / 180.0, u = c - width / 2.0, v = r - height / 2.0;
        return cx + std::cos(a) * u + std::sin(a) * v;
    }
    double MeterY(double c, double r) const {
        const double a = degrees * M_PI / 180.0, u = c - width / 2.0, v = r - height / 2.0;
        return cy + std::sin(a) * u - std::cos(a) * v;
    }
};

// The four corners of the sheet as a control-point table.
inline bool WriteSheetTable(const std::string& path, const TurnedSheet& s) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const uint32_t corners[4][2] = {{0, 0}, {s.width, 0}, {0, s.height}, {s.width, s.height}};
    for (int k = 0; k < 4; ++k)
        std::fprintf(f, "Label%d (%.9f,%.9f) (%u,%u)\n", k + 1, s.MeterX(corners[k][0], corners[k][1]),
                     s.MeterY(corners[k][0], corners[k][1]), corners[k][0], corners[k][1]);
    return std::fclose(f) == 0;
}

// An output grid of 1 m pixels whose corner (0, 0) lies at map (x0, y0).
inline bool WriteGridTable(const std::string& path, double x0, double y0, uint32_t width, uint32_t height) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "Label1 (%.6f,%.6f) (0,0)\nLabel2 (%.6f,%.6f) (%u,0)\nLabel3 (%.6f,%.6f) (0,%u)\n", x0,
                 y0, x0 + width, y0, width, x0, y0 - height, height);
    return std::fclose(f) == 0;
}

inline bool LoadTable(const std::string& path, CGeoTable& table) {
    return table.Load(path) && table.Fit() && table.HasTransforms();
}

// Output row `row` of `width` pixels of `samples` from the sheets in order
// (later ones on top, 255 where none lands): each pixel maps through the
// tables and takes the sample its sheet holds there, where `readable` (when
// given) says that pixel (column, row) of the sheet can be read at all.
inline void ExpectedLine(const CGeoTable& output, const std::vector<const CGeoTable*>& tables,
                         const std::vector<ImageSpec>& specs, int32_t row, uint32_t width, uint16_t samples,
                         std::vector<uint8_t>& line,
                         const std::function<bool(uint32_t, uint32_t)>& readable = nullptr) {
    line.assign(size_t(width) * samples, 255);
    for (size_t k = 0; k < tables.size(); ++k)
        for (uint32_t i = 0; i < width; ++i) {
            const double x = output.EvalAr2m(int32_t(i), row), y = output.EvalBr2m(int32_t(i), row);
            const int32_t c = ContainingColumn(*tables[k], x, y), r = ContainingRow(*tables[k], x, y);
            if (uint32_t(c) >= specs[k].width || uint32_t(r) >= specs[k].height) continue;
            if (readable && !readable(uint32_t(c), uint32_t(r))) continue;
            for (uint16_t s = 0; s < samples && s < 3; ++s)
                line[size_t(i) * samples + s] = Pattern(uint32_t(c), uint32_t(r), s, specs[k].seed);
        }
}

}  // namespace quilvane::test
