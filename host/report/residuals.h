// The residuals the page shows: for each table of more than three control
// points (three fit exactly), the RMS of its points against the engine's
// fit, and the points themselves where they are worth drawing or listing.
// Tables the job wrote (from a sheet's georeferencing, or for the output
// grid) fit exactly by construction and are left out.
// Plain functions: safe on any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "engine_link/output_description.h"
#include "engine_link/source.h"

namespace quilvane::host {

struct ResidualPoint {
    int table = -1;  // list position of the sheet; -1 for the output table
    int number = 0;  // the point's place in its table, from 1
    double mapX = 0, mapY = 0;
    double dx = 0, dy = 0;  // the fit's position less the point's, metres
    double meters = 0, pixels = 0;
    bool pixelsKnown = false;
};

struct TableFit {
    int table = -1;  // as ResidualPoint::table
    size_t points = 0;
    double rmsMeters = 0, rmsPixels = 0;
    bool pixelsKnown = false;
};

struct Residuals {
    std::vector<TableFit> tables;        // every table judged, in list order (the output table first)
    std::vector<ResidualPoint> largest;  // the largest residuals, largest first
    std::vector<ResidualPoint> drawn;    // every point of the tables drawn
    size_t drawnTables = 0;              // tables whose points are in `drawn`
};

// The residuals of `output`'s table and of the sheets' own tables: the
// `listed` largest points, and every point of the `drawnTables` tables of
// the largest RMS.
Residuals CollectResiduals(const OutputDescription& output, const std::vector<Source>& sources, size_t listed,
                           size_t drawnTables);

}  // namespace quilvane::host
