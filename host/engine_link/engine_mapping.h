// The engine's own choice of source pixel for an output pixel, asked through
// its coordinate queries: they compute it with the engine's fits and its
// snapping of whole numbers, so the host never decides a pixel by arithmetic
// of its own. Its continuous geometry (footprints, candidate columns) only
// narrows down where to ask.
// Calls into the engine: the thread that holds the session.
#pragma once

#include "engine_link/source.h"
#include "geometry/affine.h"

namespace quilvane::host {

// Source column and row that the engine takes for output pixel (column, row);
// true when they lie inside the source image.
bool EngineMapsInto(const Source& source, int column, int row, int* srcColumn, int* srcRow);

// Whether the engine takes a pixel of `source` anywhere in output column
// `column` among rows 0 .. rows - 1 (or output row `row` among columns
// 0 .. columns - 1). Needs source.hasInverse.
bool EngineCoversColumn(const Source& source, const Affine& outputR2m, int column, int rows);
bool EngineCoversRow(const Source& source, const Affine& outputR2m, int row, int columns);

}  // namespace quilvane::host
