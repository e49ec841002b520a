// The --report text: per table, its control points with the residuals of the
// engine's fit, RMS, rectification test, image size and samples.
// Calls into the engine: the thread that holds the session.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/control_point.h"
#include "engine_link/output_description.h"
#include "engine_link/source.h"
#include "geometry/affine.h"

namespace quilvane::host {

void PrintReport(std::FILE* out, const OutputDescription& output, const std::vector<Source>& sources);

}  // namespace quilvane::host
