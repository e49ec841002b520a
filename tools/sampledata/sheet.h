// One source sheet of the sample data: where it lies, how it is stored, and
// its pixels. Geometry is in local metres (u east, v south of the map origin).
// Plain records and functions: safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tiff_writer.h"

namespace quilvane_sampledata {

// Map origin of the local frame: u = X - kOriginX, v = kOriginY - Y.
constexpr double kOriginX = 500000.0;
constexpr double kOriginY = 4100000.0;

struct Placement {
    // Local position of raster position (0, 0), the image's top-left corner.
    double u0 = 0, v0 = 0;
    // Raster from local metres: column = m11 du + m12 dv, row = m21 du + m22 dv.
    // The sample layout keeps these dyadic so that every position the engine
    // computes lies well away from an integer, whatever its rounding.
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1;

    void ToRaster(double u, double v, double* column, double* row) const;
    void ToLocal(double column, double row, double* u, double* v) const;
};

struct Sheet {
    std::string name;
    uint32_t width = 0, height = 0;
    Placement placement;
    TiffLayout layout;
    // Raster positions (column, row) that become control points, the map
    // position being that of the exact raster position.
    std::vector<std::pair<long, long>> controlPoints;
    // Added to the column written for each control point (empty: none). A
    // pattern orthogonal to the metres-to-raster design leaves that fit, and so
    // every pixel choice, unchanged while giving the report real residuals.
    std::vector<long> columnErrors;
    uint16_t samples = 3;
    std::vector<uint8_t> pixels;  // `samples` per pixel, row by row

    // Samples the synthetic map at every pixel centre: RGB for 3 samples,
    // its luma for 1.
    void Render(uint16_t samplesPerPixel);
    // "(X,Y) (column,row)" lines, one per control point.
    std::string TableText() const;
};

// Writes a control-point table; throws std::runtime_error on failure.
void WriteTextFile(const std::string& path, const std::string& text);

}  // namespace quilvane_sampledata
