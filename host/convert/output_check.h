// Reads a written TIFF back: the engine's close reports nothing, so a TIFF
// that lost its tail on a full disk would otherwise pass as finished.
// A plain function: safe on any thread.
#pragma once

#include <string>

#include "common/status.h"

namespace quilvane::host {

// Ok when `path` opens as a TIFF of width x height with `samples` samples and
// its last row reads; else why not, naming the file.
Status CheckTiff(const std::string& path, int width, int height, int samples);

}  // namespace quilvane::host
