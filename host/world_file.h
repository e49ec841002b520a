// World files: the six-line text GIS tools read beside an image to place it.
#pragma once

#include <string>

#include "affine.h"

namespace quilvane_host {

// The name GDAL looks for first beside `imagePath`: the extension's first and
// last characters followed by 'w' (x.tif -> x.tfw, x.ecw -> x.eww), or ".wld"
// appended when the name has no extension.
std::string WorldFilePath(const std::string& imagePath);

// The six values (x size, row rotation, column rotation, y size, then the map
// position of the centre of the top-left pixel) of a raster whose integer
// raster positions are pixel corners: truncation toward zero gives pixel c
// the raster span [c, c+1), so its centre lies at c + 0.5.
std::string WorldFileText(const Affine& rasterToMeters);

// Writes the text; false when the file cannot be written completely.
bool WriteWorldFile(const std::string& path, const Affine& rasterToMeters);

}  // namespace quilvane_host
