#include "expected_mosaic.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quilvane_sampledata {
namespace {

// A whole position is that pixel, in exact arithmetic and in the engine; any
// other must keep clear of pixel edges, where rounding would decide.
void CheckMargin(double position, double margin) {
    const double frac = position - std::floor(position);
    if (frac != 0.0 && (frac < margin || frac > 1.0 - margin))
        throw std::logic_error("sample layout: a position lies near a pixel edge");
}

}  // namespace

void MosaicSize(const std::vector<Sheet>& sheets, uint32_t* width, uint32_t* height) {
    double maxU = 0, maxV = 0;
    for (const Sheet& s : sheets) {
        const double cs[4][2] = {
            {0, 0}, {double(s.width), 0}, {double(s.width), double(s.height)}, {0, double(s.height)}};
        for (const auto& c : cs) {
            double u, v;
            s.placement.ToLocal(c[0], c[1], &u, &v);
            maxU = std::max(maxU, u);
            maxV = std::max(maxV, v);
        }
    }
    *width = static_cast<uint32_t>(std::ceil(maxU));
    *height = static_cast<uint32_t>(std::ceil(maxV));
}

ExpectedMosaic ComposeExpected(const std::vector<Sheet>& sheets, uint32_t width, uint32_t height,
                               double margin) {
    ExpectedMosaic m;
    m.width = width;
    m.height = height;
    m.samples = sheets.empty() ? 3 : sheets.front().samples;
    const uint16_t n = m.samples;
    m.pixels.assign(static_cast<size_t>(width) * height * n, 255);
    for (const Sheet& s : sheets) {
        for (uint32_t j = 0; j < height; ++j) {
            for (uint32_t i = 0; i < width; ++i) {
                double column, row;
                s.placement.ToRaster(i, j, &column, &row);
                // The pixel that contains the position: one left of or
                // above the sheet takes nothing, as one past its far edge.
                if (!(column >= 0.0 && column < s.width && row >= 0.0 && row < s.height)) continue;
                CheckMargin(column, margin);
                CheckMargin(row, margin);
                const uint32_t c = static_cast<uint32_t>(std::floor(column));
                const uint32_t r = static_cast<uint32_t>(std::floor(row));
                const uint8_t* from = &s.pixels[(static_cast<size_t>(r) * s.width + c) * n];
                std::copy_n(from, n, &m.pixels[(static_cast<size_t>(j) * width + i) * n]);
            }
        }
    }
    return m;
}

}  // namespace quilvane_sampledata
