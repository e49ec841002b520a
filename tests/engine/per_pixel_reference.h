// What line assembly must produce, computed the plainest way: every column of
// the line evaluated through the tables' own evaluation functions, its source
// row fetched on its own. The engine's chunked, vectorised row loop is held
// against this.
// For test code, one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "output/line_assembly.h"

namespace quilvane::test {

// The source pixel that contains map position (x, y), as composing takes it:
// the table's own evaluation (snapped, then truncated) for a position of 0 or
// more, -1 for one below 0 by more than the snapping's 1e-5, which lies left
// of or above the source. The position comes from the table's coefficients,
// in the order the table evaluates them.
inline double PositionFrom(double c1, double c2, double c3, double x, double y) {
    double t = c2 * x;
    t = c3 * y + t;
    return c1 + t;
}
inline int32_t ContainingColumn(const quilvane::CGeoTable& source, double x, double y) {
    const double v = PositionFrom(source.GetAm2r(1), source.GetAm2r(2), source.GetAm2r(3), x, y);
    return v < -1e-5 ? -1 : source.EvalAm2r(x, y);
}
inline int32_t ContainingRow(const quilvane::CGeoTable& source, double x, double y) {
    const double v = PositionFrom(source.GetBm2r(1), source.GetBm2r(2), source.GetBm2r(3), x, y);
    return v < -1e-5 ? -1 : source.EvalBm2r(x, y);
}

inline void TransformRowPerPixel(const quilvane::CGeoTable& output, const quilvane::CGeoTable& source,
                                 quilvane::CRasterReader& reader, int32_t row, quilvane::LineView line) {
    if (!output.HasTransforms() || !source.HasTransforms() || !reader.IsOpen() || !line.data ||
        line.samples != reader.GetSamples())
        return;
    // Grey, grey with alpha, or the first three samples of a pixel.
    const size_t copied = line.samples < 3 ? line.samples : 3;
    for (uint32_t i = 0; i < line.width; ++i) {
        const double x = output.EvalAr2m(int32_t(i), row);
        const double y = output.EvalBr2m(int32_t(i), row);
        const int32_t c = ContainingColumn(source, x, y);
        const int32_t r = ContainingRow(source, x, y);
        if (uint32_t(r) >= reader.GetHeight() || uint32_t(c) >= reader.GetWidth()) continue;
        const uint8_t* src = reader.RowData(uint32_t(r));
        if (!src) continue;
        std::memcpy(line.data + size_t(i) * line.samples, src + size_t(c) * line.samples, copied);
    }
}

}  // namespace quilvane::test
