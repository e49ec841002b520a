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
        const int32_t c = source.EvalAm2r(x, y);
        const int32_t r = source.EvalBm2r(x, y);
        if (uint32_t(r) >= reader.GetHeight() || uint32_t(c) >= reader.GetWidth()) continue;
        const uint8_t* src = reader.RowData(uint32_t(r));
        if (!src) continue;
        std::memcpy(line.data + size_t(i) * line.samples, src + size_t(c) * line.samples, copied);
    }
}

}  // namespace quilvane::test
