// How an image is cut into square tiles for strip-by-strip encoding. Pure functions.
// Safe on any thread.
#pragma once

#include <cstdint>

struct TileLayout {
    uint32_t tileSize = 0;  // edge of a full tile in pixels
    uint32_t tilesAcross = 0;
    uint32_t tilesDown = 0;  // also the number of strips

    uint64_t TileCount() const { return uint64_t{tilesAcross} * tilesDown; }
    // Height of strip `strip` of an image `height` lines high (edge strips are shorter).
    uint32_t StripHeight(uint32_t strip, uint32_t height) const;
};

// Largest tile count we aim for: readers such as GDAL slow down sharply with
// thousands of tiles, so large images get larger tiles.
constexpr uint64_t kPreferredMaxTiles = 1600;
// The codec refuses more tiles than this.
constexpr uint64_t kCodecMaxTiles = 65535;
// Upper bound of the two strip buffers (2 x width x tile size x bands bytes).
constexpr uint64_t kMaxStripBytes = uint64_t{1} << 30;

// Chooses the tile size for a width x height image of `bands` bands (all at
// least 1): 512, doubled up to 2048 while the image would need more than
// kPreferredMaxTiles and the strip buffers stay within kMaxStripBytes (many
// tiles only slow readers down, too much memory stops the write), and beyond
// that only as far as the codec's tile limit demands.
TileLayout ChooseTileLayout(uint32_t width, uint32_t height, uint32_t bands);
