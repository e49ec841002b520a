// GDAL's side file beside an image, "<image>.aux.xml": the mosaic's CRS and
// geotransform, which GDAL (and so QGIS) reads by itself for any image it
// opens, the engine's TIFF and ostrevo's image alike. The images themselves
// keep their exact profiles.
// The job's main thread, as every GDAL call of the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/status.h"
#include "geo/crs.h"
#include "geometry/affine.h"

namespace quilvane::host {

std::string AuxXmlPath(const std::string& image);

// The side file's text: the CRS (when known), the raster-to-map transform at
// pixel corners (GDAL's geotransform), numbers with 17 significant digits,
// and, when given, the nodata value of each of `bands` bands.
std::string AuxXmlText(const Crs& crs, const Affine& rasterToMap,
                       std::optional<uint8_t> nodata = std::nullopt, int bands = 0);

// Writes it beside `image`; when it cannot be written completely, the
// system's reason comes back and no partial file stays.
Status WriteAuxXml(const std::string& image, const Crs& crs, const Affine& rasterToMap,
                   std::optional<uint8_t> nodata = std::nullopt, int bands = 0);

}  // namespace quilvane::host
