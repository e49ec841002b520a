// Tables and source TIFFs are told apart by content, not by name: a TIFF
// (classic or BigTIFF, either byte order) starts with its magic number.
#pragma once

#include <string>

namespace quilvane::host {

// Whether `path` starts like a TIFF. A file that cannot be read is not one;
// what reads it next says why.
bool LooksLikeTiff(const std::string& path);

}  // namespace quilvane::host
