// The mosaic's size when no size is given: every source footprint, from
// column and row 0, with the far edges settled by the engine's own mapping.
// Calls into the engine: the thread that holds the session.
#pragma once

#include <vector>

#include "common/status.h"
#include "engine_link/source.h"
#include "geometry/affine.h"

namespace quilvane::host {

// The bounding box of every placed source's footprint in the output raster
// whose raster-to-metres transform is outputR2m. Fails when a source could
// not be placed, when the sources lie wholly left of column 0 or above row 0,
// or when a side would exceed kMaxOutputSide.
Status AutoSize(const std::vector<Source>& sources, const Affine& outputR2m, int* width, int* height);

}  // namespace quilvane::host
