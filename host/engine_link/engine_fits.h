// The engine's fits as the host's geometry sees them: its affine transforms
// recovered from its coordinate queries, its rectification test, and each
// source placed in the output raster from them. Exact pixel choices are
// always left to the engine (engine_mapping.h). Calls into the engine: the
// thread that holds the session.
#pragma once

#include <vector>

#include "common/control_point.h"
#include "engine_link/output_description.h"
#include "engine_link/source.h"
#include "geometry/affine.h"

namespace quilvane::host {

// Raster-to-metres transform of the output table.
Affine OutputRasterToMeters();
// Raster-to-metres transform of source table `table`.
Affine SourceRasterToMeters(int table);

// How far, in source pixels, the engine's own metres-to-raster fit of `table`
// may place a position away from the inverse of sourceR2m: the largest
// distance at the image's corners, plus one for truncation. Both fits are
// affine, so the corners bound it over the whole image.
double FitSlack(int table, const Affine& sourceR2m, unsigned width, unsigned height);

// The engine's rectification test applied to the output table through its
// own queries (the engine offers the test for source tables only).
bool OutputTableRectified(const std::vector<ControlPoint>& points);

// Fills the output's transform and rectification, and each opened source's
// transforms, rectification, slack and footprint in the output raster (none
// when the output's transform cannot be inverted). False when it cannot.
bool PlaceSources(OutputDescription& output, std::vector<Source>& sources);

}  // namespace quilvane::host
