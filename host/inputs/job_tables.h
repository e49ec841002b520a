// The tables the engine reads for one job. A source placed by its own
// georeferencing gets a table written from it; a source whose image the
// engine cannot find from its table's name gets links that put both side by
// side; without an output table, the output grid gets one. All of them go
// into the job's private working folder, removed when the job ends, and
// into --write-tables DIR when asked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/work_folder.h"
#include "common/status.h"
#include "engine_link/source.h"
#include "geometry/output_grid.h"
#include "inputs/job_inputs.h"
#include "options.h"

namespace quilvane::host {

struct JobTables {
    std::unique_ptr<WorkFolder> work;  // none when nothing had to be written
    std::string outputTable;           // what the engine reads for the output raster
    std::string outputOrigin;          // for a written output table, the grid it describes
    bool gridChosen = false;
    OutputGrid grid;  // when gridChosen: exactly as asked, for the side files
    // The written tables for --write-tables: names there, and texts.
    std::vector<std::pair<std::string, std::string>> kept;
};

// Fills each source's table, engineTable and written (`sources` parallel to
// inputs.sources, images set) and the job's output table. Fails naming the
// file and the reason; whatever it wrote goes with the working folder.
Status PrepareTables(const Options& options, const JobInputs& inputs, std::vector<Source>& sources,
                     int maxSide, JobTables* tables);

// Writes the kept tables into `dir` (made when missing), never over one of
// `inputs`.
Status WriteKeptTables(const std::string& dir, const JobTables& tables,
                       const std::vector<std::string>& inputs);

}  // namespace quilvane::host
