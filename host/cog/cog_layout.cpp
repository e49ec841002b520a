/*
 * Computes the COG's level sizes and, for work done in bands, which rows of each level a band owns
 * and which it must make to feed the next, smaller level.
 */
#include "cog/cog_layout.h"

#include <algorithm>
#include <cmath>

namespace quilvane::host {

std::vector<LevelSize> CogLevels(int width, int height, int blockSize, bool overviews) {
    std::vector<LevelSize> levels{{width, height}};
    // Halving stops once a level fits in one tile: 5000 x 3000 in 512-pixel tiles gives 2500 x
    // 1500, 1250 x 750, 625 x 375 and 312 x 187.
    while (overviews && (levels.back().width > blockSize || levels.back().height > blockSize))
        levels.push_back({std::max(1, levels.back().width / 2), std::max(1, levels.back().height / 2)});
    return levels;
}

LevelRows SourceRows(int y, int from, int to, bool nearest) {
    const double ratio = static_cast<double>(from) / to;
    if (nearest) {
        const int row = std::min(from - 1, static_cast<int>(0.5 + y * ratio));
        return {row, row + 1};
    }
    const int first = static_cast<int>(std::floor(y * ratio));
    // Otherwise every source row the target row covers is taken: from 375 rows to 187, row 186
    // takes rows 372 to 374.
    const int end = std::min(from, static_cast<int>(std::ceil((y + 1) * ratio)));
    return {first, std::max(end, first + 1)};
}

BandLevels LevelsOfBand(const std::vector<LevelSize>& levels, int top, int first, int end, bool nearest) {
    BandLevels band;
    const bool last = end >= levels[0].height;
    for (int k = 0; k <= top; ++k) {
        const int height = levels[size_t(k)].height;
        const int a = std::min(height, first >> k);
        const int b = last ? height : std::min(height, end >> k);
        band.owned.push_back({a, std::max(a, b)});
    }
    band.needed = band.owned;
    // From the top down: level k must go as far as its next level's needed
    // rows reach into it.
    for (int k = top - 1; k >= 0; --k) {
        const LevelRows next = band.needed[size_t(k + 1)];
        if (next.Count() == 0) continue;
        const LevelRows source =
            SourceRows(next.end - 1, levels[size_t(k)].height, levels[size_t(k + 1)].height, nearest);
        band.needed[size_t(k)].end = std::max(band.needed[size_t(k)].end, source.end);
    }
    return band;
}

int TopBandLevel(int levelCount, int blockSize, int bandRows) {
    int k = 0;
    while (k + 1 < levelCount && (static_cast<long long>(blockSize) << (k + 1)) <= bandRows) ++k;
    return k;
}

}  // namespace quilvane::host
