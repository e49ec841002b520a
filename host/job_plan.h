// One run of quilvane-mosaic planned from its command line: what each stage
// of the job gets. Every stage takes its own part, never the whole Options.
// A plain record: one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "inputs/job_inputs.h"
#include "inputs/job_tables.h"
#include "job_compose.h"
#include "job_finish.h"
#include "options.h"

namespace quilvane::host {

struct JobPlan {
    InputRequest inputs;
    std::vector<std::string> outputs;  // every file the job may write, for RefuseOverwritingInputs
    std::string converterDir;          // where lindorra and ostrevo are; empty: beside this program
    TablePlan tables;
    ComposePlan compose;
    FinishPlan finish;
};

JobPlan PlanJob(const Options& options);

}  // namespace quilvane::host
