#include "raster/source_sweep.h"

#include <algorithm>
#include <cmath>

namespace quilvane {

SourceSweep SourceSweep::Of(double c0, double ci, double cy, double r0, double ri, double ry) {
    SourceSweep s;
    const double det = ci * ry - cy * ri;
    // A transform that folds the output onto a line reads no block by rows.
    const double scale = std::fabs(ci * ry) + std::fabs(cy * ri);
    if (!std::isfinite(det) || !std::isfinite(c0) || !std::isfinite(r0) || !(std::fabs(det) > 1e-12 * scale))
        return s;
    // y = (ci (r - r0) - ri (c - c0)) / det
    s.alongColumns_ = -ri / det;
    s.alongRows_ = ci / det;
    s.offset_ = (ri * c0 - ci * r0) / det;
    s.known_ = std::isfinite(s.alongColumns_) && std::isfinite(s.alongRows_) && std::isfinite(s.offset_);
    return s;
}

BlockUses SourceSweep::Uses(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1) const {
    if (!known_) return BlockUses{};
    // A pixel takes the positions within it, give or take the snapping
    // tolerance; a pixel more on each side keeps the bound on the safe side.
    const double left = double(c0) - 1.0, right = double(c1) + 1.0;
    const double top = double(r0) - 1.0, bottom = double(r1) + 1.0;
    const double a = alongColumns_ * left, b = alongColumns_ * right;
    const double c = alongRows_ * top, d = alongRows_ * bottom;
    const double low = std::min(a, b) + std::min(c, d) + offset_;
    const double high = std::max(a, b) + std::max(c, d) + offset_;
    const double first = std::floor(low) - 1.0, last = std::ceil(high) + 1.0;
    if (!std::isfinite(first) || !std::isfinite(last)) return BlockUses{};
    auto clamp = [](double v) {
        return int32_t(std::min(std::max(v, double(INT32_MIN) + 1), double(INT32_MAX)));
    };
    return BlockUses::Rows(clamp(first), clamp(last));
}

double SourceSweep::RowsAtOnce(uint32_t width, uint32_t height) const {
    // Along an output row, the source row changes by alongColumns /
    // alongRows per source column (the line of constant y).
    if (!known_) return double(height);
    if (alongRows_ == 0.0) return double(height);
    return std::min(double(height), std::fabs(alongColumns_ / alongRows_) * width + 1.0);
}

double SourceSweep::ColumnsPerRow(uint32_t width) const {
    if (!known_ || alongColumns_ == 0.0) return double(width);
    return std::min(double(width), std::fabs(alongRows_ / alongColumns_) + 1.0);
}

}  // namespace quilvane
