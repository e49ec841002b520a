#include "engine_link/output_size.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "base/paths.h"
#include "engine_link/engine_mapping.h"
#include "geometry/output_grid.h"

namespace quilvane::host {
namespace {

// The footprints' corners give the size up to rounding: a far edge on a whole
// column (a sheet on the output's grid) can come out a hair past it, which
// would add an empty column, or a hair short. The engine's own mapping
// decides whether the last column (row) is taken, one step either way.
int Settle(int estimate, const std::function<bool(int)>& taken) {
    if (estimate > 1 && !taken(estimate - 1)) return estimate - 1;
    if (taken(estimate)) return estimate + 1;
    return estimate;
}

}  // namespace

Status AutoSize(const std::vector<Source>& sources, const Affine& outputR2m, int* width, int* height) {
    double maxX = -INFINITY, maxY = -INFINITY;
    bool settle = true;
    for (const Source& s : sources) {
        if (!s.footprint.valid)
            return Status::InvalidData("cannot place source table " + Quoted(s.table) +
                                       " in the output raster");
        for (int k = 0; k < 4; ++k) {
            maxX = std::max(maxX, s.footprint.x[k]);
            maxY = std::max(maxY, s.footprint.y[k]);
        }
        settle = settle && s.hasInverse;
    }
    // A pixel takes what lies at its own raster position, so column c is
    // covered while c < maxX.
    const double w = std::ceil(maxX), h = std::ceil(maxY);
    if (!(w >= 1 && h >= 1))
        return Status::InvalidData(
            "the sources lie wholly left of column 0 or above row 0 of the output raster");
    const Status beyondTheBound =
        Status::InvalidData("the sources span more than " + std::to_string(kMaxOutputSide) +
                            " pixels of the output raster; give --size");
    if (std::max(w, h) > kMaxOutputSide) return beyondTheBound;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    if (!settle) return Status::Ok();
    // The last column is looked for down to the row after the estimated
    // height, which may itself be one short.
    *width = Settle(*width, [&](int column) {
        for (const Source& s : sources)
            if (EngineCoversColumn(s, outputR2m, column, *height + 1)) return true;
        return false;
    });
    *height = Settle(*height, [&](int row) {
        for (const Source& s : sources)
            if (EngineCoversRow(s, outputR2m, row, *width)) return true;
        return false;
    });
    if (std::max(*width, *height) > kMaxOutputSide) return beyondTheBound;
    return Status::Ok();
}

}  // namespace quilvane::host
