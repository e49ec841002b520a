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

// --html: the page and what it says of the job before anything is read.
struct ReportPlan {
    std::string page;    // empty: no page
    std::string mosaic;  // -o
    std::string form;    // the output form in words
};

struct JobPlan {
    InputRequest inputs;
    std::vector<std::string> outputs;  // every file the job may write, for RefuseOverwritingInputs
    std::string converterDir;          // where lindorra and ostrevo are; empty: beside this program
    TablePlan tables;
    ComposePlan compose;
    FinishPlan finish;
    ReportPlan report;
};

JobPlan PlanJob(const Options& options);

}  // namespace quilvane::host
