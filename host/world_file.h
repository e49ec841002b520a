// World files: the six-line text GIS tools read beside an image to place it.
#pragma once

#include <string>

#include "affine.h"
#include "common/status.h"

namespace quilvane::host {

// The name GDAL looks for first beside `imagePath`: the extension's first and
// last characters followed by 'w' (x.tif -> x.tfw, x.ecw -> x.eww), or ".wld"
// appended when the name has no extension.
std::string WorldFilePath(const std::string& imagePath);

// The six values (x size, row rotation, column rotation, y size, then the map
// position of the centre of the top-left pixel) of the output raster. The
// engine fills pixel (c, r) with the source pixel found at the map position of
// raster position (c, r), so that position is where the pixel's content lies:
// its centre.
std::string WorldFileText(const Affine& rasterToMeters);

// Writes the text. When the file cannot be written completely the system's
// reason comes back, and no partial file stays.
Status WriteWorldFile(const std::string& path, const Affine& rasterToMeters);

}  // namespace quilvane::host
