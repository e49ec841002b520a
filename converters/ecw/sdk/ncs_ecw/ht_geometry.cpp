#include "ncs_ecw/ht_geometry.h"

namespace {

constexpr uint32_t kDecompositions = 5;               // six resolutions, as on the classic path
constexpr uint32_t kRowStep = 1u << kDecompositions;  // tile heights stay multiples of this

uint32_t TilesFor(uint32_t length, uint32_t tile) {
    return static_cast<uint32_t>((uint64_t{length} + tile - 1) / tile);
}

}  // namespace

bool HasTwoRowLevel(uint32_t rows, uint32_t decompositions) {
    for (uint32_t level = 0; level < decompositions && level < 32; ++level) {
        const uint64_t atLevel = (uint64_t{rows} + (uint64_t{1} << level) - 1) >> level;
        if (atLevel == 2) return true;
    }
    return false;
}

HtGeometry ChooseHtGeometry(uint32_t width, uint32_t height, uint32_t bands) {
    const TileLayout layout = ChooseTileLayout(width, height, bands);
    HtGeometry g;
    g.tileWidth = layout.tileSize;
    g.tileHeight = layout.tileSize;
    g.tilesAcross = layout.tilesAcross;
    if (height > layout.tileSize) {
        // Lower tiles until the last row is one line or at least 33 lines high.
        while (g.tileHeight > 2 * kRowStep && HasTwoRowLevel(height % g.tileHeight, kDecompositions)) {
            g.tileHeight -= kRowStep;
        }
    } else {
        while (g.decompositions > 0 && HasTwoRowLevel(height, g.decompositions)) --g.decompositions;
    }
    g.tilesDown = TilesFor(height, g.tileHeight);
    return g;
}
