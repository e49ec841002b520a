// A first look at a table's source image with libtiff alone: whether GDAL
// could find a CRS in or beside it, and how its pixels are stored. A mosaic
// of many sheets placed by tables pays one header read per sheet for this,
// and GDAL (which also probes half a dozen side files) only where a CRS may be.
#pragma once

#include <cstdint>
#include <string>

#include <optional>

#include "inputs/side_files.h"

namespace quilvane::host {

struct ImageProbe {
    bool opened = false;  // libtiff read its header
    // GeoTIFF keys in the file, or a side file GDAL takes a CRS from
    // (MapInfo .tab, .aux.xml, .aux); true when the file could not be read.
    bool mayCarryCrs = true;
    uint16_t photometric = 0xFFFF;   // as stored (0xFFFF: not given); when opened
    uint32_t width = 0, height = 0;  // when opened
    // GDAL's nodata tag: the value the sheet calls empty (none when the tag
    // is missing or holds no number); when opened.
    std::optional<double> nodata;
};

// In two steps. The header alone (safe on any thread): mayCarryCrs then
// tells only whether the file holds GeoTIFF keys, or could not be read.
ImageProbe ProbeImageHeader(const std::string& image);
// The side files beside an opened image without GeoTIFF keys (the calling
// thread only: `sideFiles` lists folders as they are asked about).
void LookForSideFiles(const std::string& image, SideFiles& sideFiles, ImageProbe& probe);

}  // namespace quilvane::host
