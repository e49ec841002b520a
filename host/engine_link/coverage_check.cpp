/*
 * Decides for each source whether it lies partly or wholly off the output raster and warns of
 * each. It fails when none contributes. A source is declared empty only when its footprint and a
 * row-by-row engine scan agree.
 */
#include "engine_link/coverage_check.h"

#include <cstdio>
#include <string>

#include "base/paths.h"
#include "base/warnings.h"
#include "engine_link/engine_mapping.h"

namespace quilvane::host {
namespace {

std::string Percent(double fraction) {
    // Below 0.05%, %.1f would print "0.0%", so a small share that is not zero is worded instead;
    // 0.1234 gives "12.3%".
    if (fraction < 0.0005) return "less than 0.1%";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
    return text;
}

// Whether the engine takes any pixel of `source` for the width x height
// output; rows the source cannot reach are passed over cheaply.
bool EngineTakesAnyPixel(const Source& source, const Affine& outputR2m, int width, int height) {
    // Stops at the first row the engine covers; a source it never reaches costs one query per
    // output row.
    for (int row = 0; row < height; ++row)
        if (EngineCoversRow(source, outputR2m, row, width)) return true;
    return false;
}

}  // namespace

bool ContributesNothing(const Source& source, const Coverage& coverage, const Affine& outputR2m, int width,
                        int height) {
    // The engine scan, the costly part, runs only after the cheaper tests pass.
    return source.footprint.valid && coverage.None() && source.hasInverse &&
           !EngineTakesAnyPixel(source, outputR2m, width, height);
}

Status CheckCoverage(const std::vector<Source>& sources, const Affine& outputR2m, int width, int height) {
    const std::string raster = std::to_string(width) + " x " + std::to_string(height) + " output raster";
    size_t contributing = 0;
    for (const Source& s : sources) {
        if (!s.footprint.valid) {
            ++contributing;
            continue;
        }
        const Coverage c = MeasureCoverage(s.footprint, width, height);
        const bool nothing = ContributesNothing(s, c, outputR2m, width, height);
        // The footprint says none but the engine does not confirm it: counted as contributing,
        // with no warning.
        if (c.None() && !nothing) {
            ++contributing;
            continue;
        }
        if (nothing) {
            Warn("source image " + Quoted(s.Image()) + " contributes nothing: it lies wholly outside the " +
                 raster);
            continue;
        }
        ++contributing;
        if (c.Partial())
            Warn(Percent(1 - c.insideFraction) + " of source image " + Quoted(s.Image()) +
                 " lies outside the " + raster + " (" + OutsideSides(c, width, height) + ")");
    }
    if (contributing == 0)
        return Status::InvalidData("no source contributes to the " + raster +
                                   ": every source lies outside it");
    return Status::Ok();
}

}  // namespace quilvane::host
