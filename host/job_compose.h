// The part of a job that holds the engine: the tables fitted and the sources
// opened, the mosaic sized and checked, tables kept, coefficients dumped, the
// report printed, and the rows composed here (or one band's, with --rows).
// The engine is released when it returns, before any band process starts.
// Single-threaded: the engine's session is the caller's thread's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bands/band_rows.h"
#include "cog/cog_settings.h"
#include "common/status.h"
#include "engine_link/output_description.h"
#include "engine_link/source.h"
#include "geometry/affine.h"
#include "inputs/job_tables.h"
#include "job_outputs.h"
#include "options.h"
#include "report/job_report.h"

namespace quilvane::host {

// What the command line asks of this part.
struct ComposePlan {
    OutputForm form = OutputForm::EngineTiff;
    std::string mosaic;    // -o; empty: nothing is composed (report, dump or kept tables alone)
    std::string composed;  // where the rows go: the mosaic itself (tiff), else its raw row file
    bool autoSize = true;  // else width x height
    int width = 0, height = 0;
    std::optional<BandRequest> band;  // --rows: compose this band only
    std::string keepTablesIn;         // --write-tables
    std::string dump;                 // --dump
    bool report = false;
    int jobs = 0;      // 0: chosen from the mosaic's size
    int bandRows = 0;  // 0: chosen from the job count
    bool externalBands = false;
    bool insertRuns = false;
    NodataRule nodata;
    bool quiet = false;
    // -f cog: the tiles as the bands make them; or, when an option asks for
    // GDAL's COG driver, that option (the COG is then made after the rows).
    std::optional<CogSettings> cogBands;
    std::string cogByGdal;
    // -f ostrevo: when the rows are composed in bands, the bands code the
    // tiles too.
    bool jp2Bands = false;
    bool jp2Fast = false;  // with the high-throughput coder
};

// How the rows are to be composed, once the engine let go.
enum class NextStep {
    kNothing,  // a band, a report or a dump alone: the job is done
    kBands,    // in band processes (ComposeInBands), into plan.composed
    kFinish,   // composed here into plan.composed: finish it
};

struct Composition {
    NextStep next = NextStep::kNothing;
    OutputDescription output;  // placed, sized, with its samples
    int jobs = 1;              // processes for the bands
    int finishThreads = 1;     // cores for what follows the rows (the COG's tiles, overviews)
    Affine placement;          // the mosaic's raster-to-map transform for its side files
};

// Runs the engine's part for `sources` (prepared, their tables in `tables`)
// and `output`, whose table, origin and points the caller gives. `partial` is
// armed once the engine made plan.composed. `report` (none when null) hears
// of the output once it is sized and placed, and gets its quick-look from
// the rows composed here. A failure names the file and the reason; the
// engine is released either way.
Result<Composition> ComposeWithEngine(const ComposePlan& plan, const JobTables& tables,
                                      const std::string& inputTable, std::vector<Source>& sources,
                                      OutputDescription output, PartialFile& partial, JobReport* report);

}  // namespace quilvane::host
