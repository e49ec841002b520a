// One band of rows in its own process (--rows): the rows go either to a raw
// row file of the band alone, or in place into the file that a --jobs run or
// a driver prepared for the whole mosaic.
#pragma once

#include <vector>

#include "common/status.h"
#include "engine_link/report.h"
#include "engine_link/source.h"
#include "options.h"

namespace quilvane::host {

// Composes rows options.firstRow to options.endRow - 1 of `output` (sized,
// sources open in the engine). Nothing of the band stays behind on failure:
// a band file is removed, a temporary file too; the bytes a band wrote into
// --into's file are for whoever prepared it to remove.
Status ComposeBand(const Options& options, const std::vector<Source>& sources,
                   const OutputDescription& output);

}  // namespace quilvane::host
