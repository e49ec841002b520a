// Control points compared field by field, for the tests of the table reader
// and of loading tables.
// For test code, one thread at a time.
#pragma once

#include <vector>

#include "common/control_point.h"

namespace quilvane::test {

inline bool SamePoints(const std::vector<ControlPoint>& a, const std::vector<ControlPoint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].RasterX != b[i].RasterX || a[i].RasterY != b[i].RasterY || a[i].MeterX != b[i].MeterX ||
            a[i].MeterY != b[i].MeterY)
            return false;
    return true;
}

}  // namespace quilvane::test
