/*
 * Cuts a mosaic's full-resolution rows into bands and links the work of each band to the final
 * file. CogBandRows picks a band height. PlanCogBands cuts the rows at multiples of the tile-row
 * height of the highest level the bands hold. Each band then runs a TilePyramid from BandPyramid,
 * or MakeBlankBand when no source reaches it, and writes into the shared folder its tile files
 * and, when levels sit above the bands', a raw file of its top-level rows. FinishCogFromBands
 * reads those raw files in band order to make the remaining levels, then passes every tile file,
 * level by level and band by band, to WriteCogFile.
 */
#include "cog/cog_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/interrupt.h"
#include "base/paths.h"
#include "base/write_all.h"
#include "cog/cog_file.h"
#include "common/unique_fd.h"

namespace quilvane::host {
namespace {

// Names the raw file of a band's top-level rows after the band's first full-resolution row, so
// BandPyramid (writing) and FinishCogFromBands (reading) reach the same file.
std::string TopRowsName(int first) { return "rows-" + std::to_string(first) + ".raw"; }

BandLevels LevelsOf(const CogBandPlan& plan, LevelRows band) {
    return LevelsOfBand(plan.levels, plan.topBandLevel, band.first, band.end,
                        plan.settings.resampling == Resampling::kNearest);
}

}  // namespace

CogBandPlan PlanForBand(int width, int height, int samples, const CogSettings& settings, int top) {
    CogBandPlan plan;
    plan.width = width;
    plan.height = height;
    plan.samples = samples;
    plan.settings = settings;
    plan.levels = CogLevels(width, height, settings.blockSize, settings.overviews);
    // Clamped so that a requested level past the pyramid's top falls back to the last level: with
    // 4 levels, top 9 gives 3.
    plan.topBandLevel = std::min(top, int(plan.levels.size()) - 1);
    return plan;
}

int CogBandRows(int width, int height, const CogSettings& settings, int chosen, int jobs) {
    const int levels = int(CogLevels(width, height, settings.blockSize, settings.overviews).size());
    int best = std::max(chosen, 1);
    double bestCost = 0;
    for (int k = 0; k < levels; ++k) {
        // step is the full-resolution height of one tile row of level k, and bands that hold level
        // k must start on its multiples: 512 << 2 gives 2048 rows.
        const long long step = static_cast<long long>(settings.blockSize) << k;
        // Past level 0, a tile row taller than the whole image gives no usable cut, and a higher k
        // only makes it taller.
        if (k > 0 && step > height) break;
        // chosen is rounded down to a multiple of step but is never less than one step: chosen
        // 3000 with step 1024 gives 2048.
        const long long rows = std::max(step, chosen / step * step);
        // The bands in order, each to the process free first: when the last ends.
        std::vector<long long> busy(size_t(std::max(jobs, 1)), 0);
        for (long long first = 0; first < height; first += rows) {
            const auto next = std::min_element(busy.begin(), busy.end());
            *next += std::min<long long>(rows, height - first);
        }
        const long long last = *std::max_element(busy.begin(), busy.end());
        // Levels k + 1 on hold a third of level k's pixels, 1 / (3 x 4^k) of all.
        const double jobPart = k + 1 < levels ? 1.0 / (3.0 * std::pow(4.0, k)) : 0.0;
        // Cost is the share of all rows the busiest process handles, plus the job's serial share
        // of the pixels. With height 10000, block 512, chosen 3000, 2 jobs and at least three
        // levels: k = 0 cuts 2560-row bands, the busiest gets 5120 rows, cost 0.512 + 0.333 =
        // 0.845; k = 1 cuts 2048-row bands, the busiest gets 5904, cost 0.590 + 0.083 = 0.674, so
        // 2048 wins.
        const double cost = double(last) / height + jobPart;
        // k == 0 seeds the best cost, and <= lets a higher level win a tie.
        if (k == 0 || cost <= bestCost) {
            // Clamped so that one band covering the whole image returns the image height rather
            // than a full tile row.
            best = int(std::min<long long>(rows, height));
            bestCost = cost;
        }
    }
    return best;
}

CogBandPlan PlanCogBands(int width, int height, int samples, const CogSettings& settings, int bandRows) {
    const int levels = int(CogLevels(width, height, settings.blockSize, settings.overviews).size());
    const int rows = std::max(bandRows, 1);
    CogBandPlan plan =
        PlanForBand(width, height, samples, settings, TopBandLevel(levels, settings.blockSize, rows));
    const int step = settings.blockSize << plan.topBandLevel;
    // Example: height 5000, block 512, top level 1, bandRows 3000 give cut 2048 and bands
    // [0,2048), [2048,4096), [4096,5000); the last band takes what remains.
    const int cut = std::max(step, rows / step * step);
    for (int first = 0; first < height; first += cut)
        plan.bands.push_back({first, std::min(height, first + cut)});
    return plan;
}

PyramidPlan BandPyramid(const CogBandPlan& plan, LevelRows band, const std::string& folder) {
    PyramidPlan p;
    p.levels = plan.levels;
    p.samples = plan.samples;
    p.settings = plan.settings;
    p.inputLevel = 0;
    p.topLevel = plan.topBandLevel;
    // Set because a band writes the tiles of level 0 as well as its overviews.
    p.tileInput = true;
    p.rows = LevelsOf(plan, band);
    p.folder = folder;
    // The job reduces the levels above from the band's top rows.
    if (plan.topBandLevel + 1 < int(plan.levels.size()))
        p.topRowsPath = folder + "/" + TopRowsName(band.first);
    return p;
}

// The needed rows run past the band's own rows when its overview pixels draw on rows of the next
// band.
int FullRowsNeeded(const CogBandPlan& plan, LevelRows band) { return LevelsOf(plan, band).needed[0].end; }

Status MakeBlankBand(const CogBandPlan& plan, LevelRows band, const std::string& folder, uint8_t value) {
    TilePyramid pyramid(BandPyramid(plan, band, folder));
    Status step = pyramid.Start();
    const std::vector<uint8_t> row(size_t(plan.width) * size_t(plan.samples), value);
    while (step.ok() && pyramid.RowsWanted() > 0) step = pyramid.Take(row.data());
    return step.ok() ? pyramid.Finish() : step;
}

Status FinishCogFromBands(const CogBandPlan& plan, const std::string& folder, const std::string& output,
                          const std::string& geoTags) {
    const int top = plan.topBandLevel;
    const int last = int(plan.levels.size()) - 1;
    CogAssembly assembly;
    assembly.output = output;
    assembly.levels = plan.levels;
    assembly.samples = plan.samples;
    assembly.settings = plan.settings;
    assembly.geoTags = geoTags;
    assembly.tileFiles.resize(plan.levels.size());
    // Tile files are listed per level in band order, and only for bands that own rows at that
    // level; the names must match the ones TilePyramid::Start creates.
    for (const LevelRows& band : plan.bands) {
        const BandLevels rows = LevelsOf(plan, band);
        for (int k = 0; k <= top; ++k)
            if (rows.owned[size_t(k)].Count() > 0)
                assembly.tileFiles[size_t(k)].push_back(folder + "/" +
                                                        TileFileName(k, rows.owned[size_t(k)].first));
    }
    if (top < last) {
        // The levels above the bands' are small: the job makes them from
        // the bands' top rows, read in order.
        PyramidPlan p;
        p.levels = plan.levels;
        p.samples = plan.samples;
        p.settings = plan.settings;
        p.inputLevel = top;
        p.topLevel = last;
        // False because the bands have already tiled the top band level; here its rows only seed
        // the reducers.
        p.tileInput = false;
        // Every level is owned and needed whole, so each level above top makes a single tile file
        // that starts at row 0.
        for (int k = 0; k <= last; ++k) {
            p.rows.owned.push_back({0, plan.levels[size_t(k)].height});
            p.rows.needed.push_back({0, plan.levels[size_t(k)].height});
        }
        p.folder = folder;
        TilePyramid pyramid(p);
        Status step = pyramid.Start();
        const size_t rowBytes = size_t(plan.levels[size_t(top)].width) * size_t(plan.samples);
        std::vector<uint8_t> row(rowBytes);
        // Each band gives exactly its owned top-level rows, which is what its raw file holds; a
        // missing file or a short read ends the loop with an error.
        for (size_t b = 0; step.ok() && b < plan.bands.size(); ++b) {
            const LevelRows owned = LevelsOf(plan, plan.bands[b]).owned[size_t(top)];
            const std::string path = folder + "/" + TopRowsName(plan.bands[b].first);
            UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd) {
                step = Status::IoError("cannot read " + Quoted(path) + ": " + std::strerror(errno));
                break;
            }
            for (int y = 0; step.ok() && y < owned.Count(); ++y) {
                // Row y sits at y * rowBytes because a band writes its owned rows back to back.
                if (::pread(fd.Get(), row.data(), rowBytes, off_t(y) * off_t(rowBytes)) !=
                    ssize_t(rowBytes)) {
                    step = Status::IoError("cannot read " + Quoted(path) + ": the rows ended early");
                    break;
                }
                step = pyramid.Take(row.data());
            }
        }
        if (step.ok()) step = pyramid.Finish();
        if (!step.ok()) return step.Prefixed("cannot make the top overviews: ");
        for (int k = top + 1; k <= last; ++k)
            assembly.tileFiles[size_t(k)].push_back(folder + "/" + TileFileName(k, 0));
    }
    // Checked once more before the long final write.
    if (InterruptSignal() != 0) return Status::Interrupted("interrupted");
    return WriteCogFile(assembly);
}

}  // namespace quilvane::host
