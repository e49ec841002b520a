/*
 * Chooses a square tile size for strip-by-strip encoding and derives the tile grid from it.
 * ChooseTileLayout starts at 512 pixels and doubles toward fewer tiles while the strip buffers
 * stay small enough, then doubles further only as the codec's tile limit requires.
 */
#include "ncs_ecw/tile_layout.h"

#include <algorithm>

namespace {

// Ceiling division done in 64 bits so that length + tile - 1 cannot wrap; e.g. 1000 lines at tile
// 512 give 2.
uint32_t TilesFor(uint32_t length, uint32_t tile) {
    return static_cast<uint32_t>((uint64_t{length} + tile - 1) / tile);
}

TileLayout LayoutFor(uint32_t width, uint32_t height, uint32_t tile) {
    TileLayout layout;
    layout.tileSize = tile;
    layout.tilesAcross = TilesFor(width, tile);
    layout.tilesDown = TilesFor(height, tile);
    return layout;
}

}  // namespace

uint32_t TileLayout::StripHeight(uint32_t strip, uint32_t height) const {
    // Strips are one tile high; e.g. height 1000, tile 512: strip 1 is 488 lines and strip 2 gives
    // 0.
    const uint64_t top = uint64_t{strip} * tileSize;
    if (top >= height) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(tileSize, height - top));
}

TileLayout ChooseTileLayout(uint32_t width, uint32_t height, uint32_t bands) {
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    bands = std::max<uint32_t>(bands, 1);
    // Divided rather than multiplied out, so no band count can overflow it.
    auto stripsFit = [&](uint32_t tile) {
        return uint64_t{width} * std::min(tile, height) <= kMaxStripBytes / 2 / bands;
    };
    uint32_t tile = 512;
    TileLayout layout = LayoutFor(width, height, tile);
    while (layout.TileCount() > kPreferredMaxTiles && tile < 2048 && stripsFit(tile * 2)) {
        tile *= 2;
        layout = LayoutFor(width, height, tile);
    }
    while (layout.TileCount() > kCodecMaxTiles) {
        tile *= 2;
        layout = LayoutFor(width, height, tile);
    }
    return layout;
}
