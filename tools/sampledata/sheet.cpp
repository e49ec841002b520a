/*
 * Converts between local metres and a sheet's raster through its affine placement, fills the
 * sheet's pixels by sampling the synthetic map, and formats its control-point table. ToLocal
 * inverts the matrix that ToRaster applies, so Render and TableText (raster to map) agree with
 * ComposeExpected (map to raster). Render sets samples and sizes pixels, so it must run before the
 * pixels are read or written out.
 */
#include "sheet.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "synthetic_map.h"

namespace quilvane_sampledata {

void Placement::ToRaster(double u, double v, double* column, double* row) const {
    const double du = u - u0, dv = v - v0;
    *column = m11 * du + m12 * dv;
    *row = m21 * du + m22 * dv;
}

void Placement::ToLocal(double column, double row, double* u, double* v) const {
    // Inverts the 2×2 matrix by its determinant, which must be nonzero. With m11 = m22 = 2
    // (half-metre pixels), det = 4, u0 = 10.25 and column 3, u = 10.25 + 2·3/4 = 11.75.
    const double det = m11 * m22 - m12 * m21;
    *u = u0 + (m22 * column - m12 * row) / det;
    *v = v0 + (-m21 * column + m11 * row) / det;
}

void Sheet::Render(uint16_t samplesPerPixel) {
    samples = samplesPerPixel;
    pixels.resize(static_cast<size_t>(width) * height * samples);
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            double u, v;
            // Samples at the pixel centre, not at its corner.
            placement.ToLocal(c + 0.5, r + 0.5, &u, &v);
            const Rgb p = MapColour(u, v);
            uint8_t* out = &pixels[(static_cast<size_t>(r) * width + c) * samples];
            if (samples == 1) {
                // The weights add up to 256, so the shift keeps the result within 0..255; white
                // gives 255·256 >> 8 = 255.
                out[0] = static_cast<uint8_t>((77 * p.r + 150 * p.g + 29 * p.b) >> 8);
            } else {
                out[0] = p.r;
                out[1] = p.g;
                out[2] = p.b;
            }
        }
    }
}

std::string Sheet::TableText() const {
    std::string text = "Control points of " + name + ".tif: (map X,map Y) (column,row)\n";
    for (size_t k = 0; k < controlPoints.size(); ++k) {
        const auto& cp = controlPoints[k];
        double u, v;
        // The map position comes from the exact raster position, so columnErrors changes only the
        // column written below.
        placement.ToLocal(static_cast<double>(cp.first), static_cast<double>(cp.second), &u, &v);
        const long column = cp.first + (k < columnErrors.size() ? columnErrors[k] : 0);
        char line[160];
        std::snprintf(line, sizeof line, "Label%zu (%.3f,%.3f) (%ld,%ld)\n", k + 1, kOriginX + u,
                      kOriginY - v, column, cp.second);
        text += line;
    }
    return text;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // The stream is closed before the check, so a failure while flushing is also reported.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace quilvane_sampledata
