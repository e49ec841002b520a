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

// How sure the host is of the engine's choice for one output pixel.
enum class Mapping {
    kSure,
    // The position lies within a millionth of a pixel of where composing
    // turns from outside the source to its pixel 0: the queries cannot say
    // which side the engine takes (see EngineMapsInto).
    kUnsure,
};

// Source column and row that the engine takes for output pixel (column, row);
// true when they lie inside the source image. Composing takes the pixel that
// contains the position, while the queries truncate toward zero: a query's
// 0 may stand for a position just left of or above the source, which is
// told apart by asking at a position one source pixel on. `how` (when given)
// hears whether that could be told; when not, the answer is "inside".
bool EngineMapsInto(const Source& source, int column, int row, int* srcColumn, int* srcRow,
                    Mapping* how = nullptr);

// The output columns *first..*last of `row` (of `width`) whose pixels the
// engine takes from `source`: one run, as a sheet is convex and the mapping
// affine; false when there are none. The host's estimate narrows the run,
// the engine decides its ends. `sure` (when given) hears false when an end
// could not be told (Mapping::kUnsure); such a pixel counts as taken. A
// source without an inverse is asked at every column.
bool EngineCoveredRun(const Source& source, const Affine& outputR2m, int row, int width, int* first,
                      int* last, bool* sure = nullptr);

// Whether the engine takes a pixel of `source` anywhere in output column
// `column` among rows 0 .. rows - 1 (or output row `row` among columns
// 0 .. columns - 1); an unsure pixel counts as taken. Needs source.hasInverse.
bool EngineCoversColumn(const Source& source, const Affine& outputR2m, int column, int rows);
bool EngineCoversRow(const Source& source, const Affine& outputR2m, int row, int columns);

}  // namespace quilvane::host
