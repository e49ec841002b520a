// What each source gives the mosaic, said before composing: a source partly
// off the output raster is cropped, one wholly off it adds nothing. Calls into
// the engine: the thread that holds the session.
#pragma once

#include <vector>

#include "common/status.h"
#include "engine_link/source.h"
#include "geometry/affine.h"
#include "geometry/coverage.h"

namespace quilvane::host {

// Whether `source` gives the width x height output nothing: its footprint
// lies wholly outside (`coverage`, measured from it) and the engine's own
// mapping confirms it. One that cannot be placed is not judged so.
bool ContributesNothing(const Source& source, const Coverage& coverage, const Affine& outputR2m, int width,
                        int height);

// Warns of each source that lies partly or wholly outside the width x height
// output raster. Fails when no source lies on it at all (the mosaic would be
// empty). The footprint's area only estimates; a source is called idle once
// the engine's own mapping confirms it, and one that cannot be placed counts
// as contributing: nothing is claimed that is not known.
Status CheckCoverage(const std::vector<Source>& sources, const Affine& outputR2m, int width, int height);

}  // namespace quilvane::host
