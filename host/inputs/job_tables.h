// The tables the engine reads for one job. A source placed by its own
// georeferencing gets a table written from it; a source whose image the
// engine cannot find from its table's name gets links that put both side by
// side; without an output table, the output grid gets one. All of them go
// into the job's private working folder, removed when the job ends, and
// into --write-tables DIR when asked. Single-threaded (it fits tables in an
// engine session of its own).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/work_folder.h"
#include "common/control_point.h"
#include "common/status.h"
#include "engine_link/source.h"
#include "geometry/output_grid.h"
#include "inputs/job_inputs.h"

namespace quilvane::host {

// What the command line asks of the tables.
struct TablePlan {
    std::string workNear;        // the folder for the working folder when TMPDIR cannot take it
    bool keep = false;           // --write-tables: the written tables are kept (WriteKeptTables)
    std::string keptOutputName;  // the name the output grid's kept table is made from
    bool keepPoints = false;     // --report: the written source tables' points are kept
    GridRequest grid;            // used without an output table
};

struct JobTables {
    std::unique_ptr<WorkFolder> work;        // none when nothing had to be written
    std::string outputTable;                 // what the engine reads for the output raster
    std::string outputOrigin;                // for a written output table, the grid it describes
    std::vector<ControlPoint> outputPoints;  // for a written output table, its points
    bool gridChosen = false;
    OutputGrid grid;  // when gridChosen: exactly as asked, for the side files
    // The written tables for --write-tables: names there, and texts.
    std::vector<std::pair<std::string, std::string>> kept;
};

// The sources of `inputs` as the engine will read them, in order: each one's
// table (the user's, or one written or linked into the working folder),
// image, points (moved out of `inputs`) and first look at its image; and the
// job's output table. Fails naming the file and the reason; whatever it wrote
// goes with the working folder.
Status PrepareTables(const TablePlan& plan, JobInputs& inputs, std::vector<Source>& sources,
                     JobTables* tables);

// Writes the kept tables into `dir` (made when missing), never over one of
// `inputs`.
Status WriteKeptTables(const std::string& dir, const JobTables& tables,
                       const std::vector<std::string>& inputs);

}  // namespace quilvane::host
