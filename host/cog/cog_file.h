// The COG itself, laid out as GDAL's COG driver lays it out: the TIFF
// header, GDAL's structural note (IFDs before data, tiles in row order, each
// tile between its size and a copy of its last four bytes), every level's
// directory, their tile tables, then the tiles, smallest overview first and
// full resolution last. The tiles come already compressed from the bands'
// tile files and are copied, never decoded. One thread.
#pragma once

#include <string>
#include <vector>

#include "cog/cog_layout.h"
#include "cog/cog_settings.h"
#include "common/status.h"

namespace quilvane::host {

struct CogAssembly {
    std::string output;
    std::vector<LevelSize> levels;
    int samples = 1;
    CogSettings settings;
    // Per level, the tile files (TilePyramid's) that hold its tile rows, in
    // order: together they hold every tile row of the level.
    std::vector<std::vector<std::string>> tileFiles;
    // A TIFF whose GeoTIFF tags (placement and CRS) the full-resolution
    // directory takes; empty: none.
    std::string geoTags;
};

// Writes the COG at assembly.output. On failure nothing is left there and
// the reason names the file.
Status WriteCogFile(const CogAssembly& assembly);

}  // namespace quilvane::host
