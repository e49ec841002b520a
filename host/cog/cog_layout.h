// The geometry of a COG: its levels (full resolution, then each overview at
// half the size of the one before, rounded down, until one tile holds it,
// as GDAL's COG driver makes them), their tiles, and which rows of each
// level a band of full-resolution rows owns and needs. Plain values.
#pragma once

#include <vector>

namespace quilvane::host {

struct LevelSize {
    int width = 0, height = 0;
};

// Level 0 is width x height; no overviews when `overviews` is false.
std::vector<LevelSize> CogLevels(int width, int height, int blockSize, bool overviews);

// Rows [first, end) of one level.
struct LevelRows {
    int first = 0, end = 0;
    int Count() const { return end - first; }
};

// What a band holds at each of levels 0..top: the rows whose tiles it
// writes (owned), and the rows it must make to reduce the next level's owned
// rows (needed, from the same first row, never fewer than owned).
struct BandLevels {
    std::vector<LevelRows> owned, needed;
};

// For the band of full-resolution rows [first, end), first a multiple of
// blockSize * 2^top and end either such a multiple or the full height:
// owned rows first/2^k to end/2^k (the level's height for the last band).
BandLevels LevelsOfBand(const std::vector<LevelSize>& levels, int top, int first, int end, bool nearest);

// The rows of level k that make row y of level k + 1 (whose level has
// `to` rows, level k `from`): [first, end).
LevelRows SourceRows(int y, int from, int to, bool nearest);

// The highest level the bands can hold when each has about `bandRows` full
// rows: the largest k <= levels - 1 with blockSize * 2^k <= bandRows (0 at
// least).
int TopBandLevel(int levelCount, int blockSize, int bandRows);

}  // namespace quilvane::host
