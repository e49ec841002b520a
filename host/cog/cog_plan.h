// A COG made in bands: how the mosaic's rows are cut (on tile rows, so
// that each band owns whole tiles of every level it holds), what each band
// makes, and what the job makes from the bands' files once they are all
// done (the levels no band holds, then the file). The bands' files live in
// one folder that the job and every band can reach. Plain values and
// functions: one thread per plan.
#pragma once

#include <string>
#include <vector>

#include "cog/cog_layout.h"
#include "cog/cog_settings.h"
#include "cog/tile_pyramid.h"
#include "common/status.h"

namespace quilvane::host {

struct CogBandPlan {
    int width = 0, height = 0, samples = 1;
    CogSettings settings;
    std::vector<LevelSize> levels;
    int topBandLevel = 0;          // levels 0..this are made in the bands
    std::vector<LevelRows> bands;  // full-resolution rows of each band
};

// Bands of about `bandRows` rows (rounded down to what tiles allow, one
// tile row at least); they hold the highest level whose tile rows fit.
CogBandPlan PlanCogBands(int width, int height, int samples, const CogSettings& settings, int bandRows);

// The band height a job asks PlanCogBands for when the user did not say,
// `chosen` being what any form would take: the bands must start on rows of
// tiles of the highest level they hold, and the levels above are the job's
// alone. Of the heights that allows, the one whose work ends first: the
// bands shared out among `jobs` processes, plus the job's part, each as a
// share of the pixels.
int CogBandRows(int width, int height, const CogSettings& settings, int chosen, int jobs);

// The plan as a band sees it: the levels, the bands holding 0..top; no
// list of bands.
CogBandPlan PlanForBand(int width, int height, int samples, const CogSettings& settings, int top);

// The band of full-resolution rows starting at `first` (one of plan.bands),
// with its files in `folder`: full-resolution rows from `first` to
// FullRowsNeeded go in.
PyramidPlan BandPyramid(const CogBandPlan& plan, LevelRows band, const std::string& folder);

// The last full-resolution row (exclusive) the band starting at `first`
// must compose: past its own when its overviews reach into the next band.
int FullRowsNeeded(const CogBandPlan& plan, LevelRows band);

// A band no source reaches, made here: every pixel `value`.
Status MakeBlankBand(const CogBandPlan& plan, LevelRows band, const std::string& folder, uint8_t value);

// Once every band made its files in `folder`: the top levels reduced from
// the bands' rows, and the COG written at `output` with the GeoTIFF tags of
// `geoTags` (none when empty). The bands' files are left for the caller.
Status FinishCogFromBands(const CogBandPlan& plan, const std::string& folder, const std::string& output,
                          const std::string& geoTags);

}  // namespace quilvane::host
