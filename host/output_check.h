// Reads a written TIFF back: the engine's close reports nothing, so a TIFF
// that lost its tail on a full disk would otherwise pass as finished.
#pragma once

#include <string>

namespace quilvane::host {

// True when `path` opens as a TIFF of width x height with `samples` samples
// and its last row reads; else false with the reason in *error.
bool CheckTiff(const std::string& path, int width, int height, int samples, std::string* error);

}  // namespace quilvane::host
