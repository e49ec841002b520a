// One run of quilvane-mosaic, as its stages: the inputs read and checked,
// the tables prepared, the engine's part (composing here, or one band), the
// bands in other processes, and the finish (read back, converted, placed).
// Single-threaded, but for the stages' own pooled looks at many files.
#pragma once

#include "common/status.h"
#include "options.h"

namespace quilvane::host {

// Runs the job described by `options`. A failure names the file and the
// reason; kInvalidArgument (exit code 2) when an output would overwrite one
// of the inputs. Whatever partial output the job made itself is removed
// before it returns, except a raw row file that a converter failed on (it is
// the only copy of the mosaic).
// Takes `options` whole: a long source list goes once it has been read.
Status RunMosaic(Options options);

}  // namespace quilvane::host
