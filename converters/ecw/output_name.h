// Name of the compressed image made from the raw row file's path.
// A plain function: safe on any thread.
#pragma once

#include <string>

namespace quilvane::converters {

// rawPath with every ".kqr" replaced by ".ecw": searched left to right, the
// search going on behind each replacement (no overlaps), case-sensitive. The
// result is exactly as long as rawPath.
std::string MakeOutputName(const std::string& rawPath);

}  // namespace quilvane::converters
