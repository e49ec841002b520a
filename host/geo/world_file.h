// World files: the six-line text GIS tools read beside an image to place it.
// Plain functions: safe on any thread.
#pragma once

#include <string>

#include "common/status.h"
#include "geometry/affine.h"

namespace quilvane::host {

// The name GDAL looks for first beside `imagePath`: the extension's first and
// last characters followed by 'w' (x.tif -> x.tfw, x.ecw -> x.eww), or ".wld"
// appended when the name has no extension.
std::string WorldFilePath(const std::string& imagePath);

// The six values (x size, row rotation, column rotation, y size, then the map
// position of the centre of the top-left pixel) of the output raster. Raster
// positions are pixel corners: pixel (c, r) spans positions c to c + 1 and
// r to r + 1, so the top-left pixel's centre is position (0.5, 0.5).
std::string WorldFileText(const Affine& rasterToMeters);

// Writes the text. When the file cannot be written completely the system's
// reason comes back, and no partial file stays.
Status WriteWorldFile(const std::string& path, const Affine& rasterToMeters);

}  // namespace quilvane::host
