// Tiles and wavelet depth for the high-throughput path. They follow the
// classic tiling (tile_layout.h) except where OpenJPH 0.9 codes wrongly: it
// garbles every tile in which some wavelet level transforms exactly two rows,
// i.e. a tile 2 to 32 rows high at five levels. A short last tile row is
// avoided by slightly lower tiles; an image only 2 to 32 rows high gets fewer
// levels instead. Pure functions.
// Safe on any thread.
#pragma once

#include <cstdint>

#include "ncs_ecw/tile_layout.h"

struct HtGeometry {
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t tilesAcross = 0;
    uint32_t tilesDown = 0;
    uint32_t decompositions = 5;

    uint64_t TileCount() const { return uint64_t{tilesAcross} * tilesDown; }
};

// True when some of the first `decompositions` wavelet levels of a tile
// `rows` high (starting on a multiple of 2^decompositions) transforms exactly
// two rows.
bool HasTwoRowLevel(uint32_t rows, uint32_t decompositions);

// The geometry for a width x height image of `bands` bands (all at least 1).
HtGeometry ChooseHtGeometry(uint32_t width, uint32_t height, uint32_t bands);
