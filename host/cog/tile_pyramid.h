// A band's share of a COG: rows of one level go in, and out come the tiles
// of that level and of the overview levels above it that the band holds,
// each level's tiles compressed by libtiff into a tiled TIFF of its own
// (its owned rows only), and optionally the top level's rows uncompressed,
// for the job to reduce the levels no band holds. The job runs the same
// pyramid on those rows for the top levels. Memory: one tile row per level
// plus a few rows per reduction. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cog/cog_layout.h"
#include "cog/cog_settings.h"
#include "common/status.h"

namespace quilvane::host {

struct PyramidPlan {
    std::vector<LevelSize> levels;  // the whole COG's
    int samples = 1;
    CogSettings settings;
    int inputLevel = 0;       // the level whose rows go in
    int topLevel = 0;         // the last level made here
    bool tileInput = true;    // whether the input level's own tiles are written here
    BandLevels rows;          // per level 0..topLevel (levels below inputLevel unused)
    std::string folder;       // where the tile files go (TileFileName)
    std::string topRowsPath;  // the top level's owned rows, raw; empty: not kept
};

// The tile file of `level` whose first owned row is `first`, in a folder.
std::string TileFileName(int level, int first);

class TilePyramid {
public:
    explicit TilePyramid(PyramidPlan plan);
    ~TilePyramid();
    TilePyramid(const TilePyramid&) = delete;
    TilePyramid& operator=(const TilePyramid&) = delete;

    // Creates the files. A failure names the file and why.
    Status Start();
    // Takes the next row of the input level, from its needed first row on.
    Status Take(const uint8_t* row);
    // Rows of the input level still wanted.
    int RowsWanted() const;
    // Writes what is pending and closes the files; fails if a row is missing.
    Status Finish();

private:
    struct Level;
    Status Feed(int level, int y, const uint8_t* row);

    PyramidPlan plan_;
    std::vector<std::unique_ptr<Level>> levels_;
    int nextInput_ = 0;
    Status failed_;
};

}  // namespace quilvane::host
