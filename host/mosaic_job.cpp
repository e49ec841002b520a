#include "mosaic_job.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bands/band_plan.h"
#include "bands/band_rows.h"
#include "bands/band_runner.h"
#include "base/interrupt.h"
#include "base/paths.h"
#include "base/warnings.h"
#include "base/work_folder.h"
#include "cog/cog_plan.h"
#include "common/file_identity.h"
#include "common/table_image.h"
#include "convert/conversion.h"
#include "geo/cog_output.h"
#include "inputs/job_inputs.h"
#include "inputs/job_tables.h"
#include "job_outputs.h"
#include "job_plan.h"
#include "jp2/jp2_bands.h"
#include "report/job_report.h"

namespace quilvane::host {
namespace {

// The mosaic's rows composed in band processes, once the engine let go.
Status ComposeBands(const ComposePlan& plan, const Composition& composition,
                    const std::vector<Source>& sources, QuickLook* quickLook, const OwnFileBands* ownFiles) {
    const OutputDescription& output = composition.output;
    BandedJob job;
    job.program = ProgramPath();
    if (job.program.empty()) return Status::IoError("cannot find this program to start its bands");
    // The tables the engine read here, written ones included, so that every
    // band places the sources exactly as this process does.
    job.outputTable = output.table;
    job.sources = &sources;
    job.path = plan.composed;
    job.tiff = plan.form == OutputForm::EngineTiff;
    job.width = output.width;
    job.height = output.height;
    job.samples = output.samples;
    job.insertRuns = plan.insertRuns;
    job.nodata = plan.nodata;
    job.jobs = composition.jobs;
    job.bandRows = plan.bandRows;
    job.quiet = plan.quiet;
    job.external = plan.externalBands;
    job.quickLook = quickLook;
    job.ownFiles = ownFiles;
    return ComposeInBands(job);
}

// The sheets as the arguments gave them, for the report page.
void ReportSheets(const JobInputs& inputs, JobReport& report) {
    std::vector<uint8_t> flags(inputs.sources.size(), 0);
    for (size_t i = 0; i < inputs.sources.size(); ++i) {
        if (inputs.sources[i].hasCrs) flags[i] |= kSheetCrs;
        if (inputs.sources[i].nodata) flags[i] |= kSheetNodata;
    }
    report.TakeSheets(std::move(flags), inputs.crs.Known() ? inputs.crs.Describe() : "",
                      inputs.crs.Known() ? inputs.crs.UnitName() : "m");
}

// The job's stages in order; `sources` and `report` (none when null) outlive
// them, so that the report can show what they did, or how far they came.
Status RunStages(Options& o, JobPlan& plan, std::vector<Source>& sources, JobReport* report) {
    if (report) report->Stage("reading the sources");
    Result<JobInputs> inputs = ResolveInputs(o.outputTable, o.sourceTables, plan.inputs);
    if (!inputs.ok()) return inputs.status();
    if (report) ReportSheets(*inputs, *report);
    const Status safe = RefuseOverwritingInputs(plan.outputs, *inputs);
    if (!safe.ok()) return safe;
    if (report) report->InputsChecked();
    // The sources are in `inputs` now; a long list need not stay twice.
    std::vector<std::string>().swap(o.sourceTables);
    if (!plan.finish.mosaic.empty() && Converting(plan.finish.form)) {
        Result<std::string> converter = FindConverter(ConverterName(plan.finish.form), plan.converterDir,
                                                      plan.finish.product, plan.finish.mosaic);
        if (!converter.ok()) return converter.status();
        plan.finish.converter = std::move(*converter);
    }

    // Tables written from the sources' georeferencing and for the output
    // grid, in a working folder that goes when `tables` does.
    if (report) report->Stage("preparing the tables");
    JobTables tables;
    const Status prepared = PrepareTables(plan.tables, *inputs, sources, &tables);
    if (!prepared.ok()) return prepared;
    if (report) report->TakeSources(&sources);
    if (InterruptSignal() != 0) return Status::Interrupted("interrupted before composing; nothing written");
    OutputDescription output;
    output.table = tables.outputTable;
    output.origin = tables.outputOrigin;
    output.points = tables.gridChosen ? std::move(tables.outputPoints) : std::move(inputs->outputPoints);
    // At archive scale the engine's records should not come on top of the
    // arguments' too.
    std::vector<SourceInput>().swap(inputs->sources);

    if (report) report->Stage("fitting, opening and placing the sheets");
    // Files the bands make for the job (a COG's tiles, JPEG 2000 code streams).
    std::unique_ptr<WorkFolder> bandFiles;
    OwnFileBands files;
    PartialFile partial(plan.compose.composed);
    const Result<Composition> composed = ComposeWithEngine(plan.compose, tables, inputs->outputTable, sources,
                                                           std::move(output), partial, report);
    if (!composed.ok()) return composed.status();
    if (composed->next == NextStep::kNothing) return Status::Ok();
    if (composed->next == NextStep::kBands) {
        QuickLook* quickLook =
            report ? &report->StartComposing("composing in bands", composed->jobs) : nullptr;
        const OwnFileBands* ownFiles = nullptr;
        if (plan.compose.cogBands || plan.compose.jp2Bands) {
            // The bands' files go beside the output, where a driver's
            // workers reach too, and go with the folder.
            Result<std::unique_ptr<WorkFolder>> made =
                WorkFolder::MakeIn(DirName(AbsolutePath(plan.finish.mosaic)));
            if (!made.ok()) return made.status().Prefixed("cannot make a folder for the bands' files: ");
            bandFiles = std::move(*made);
            ownFiles = &files;
            const OutputDescription& out = composed->output;
            const long long rowBytes = static_cast<long long>(out.width) * out.samples;
            const int chosen = ChooseBandRows(out.height, rowBytes, composed->jobs, 0);
            const std::string folder = bandFiles->Path();
            const uint8_t blank = plan.compose.nodata.fill.value_or(255);
            if (plan.compose.cogBands) {
                const int rows =
                    plan.compose.bandRows > 0
                        ? plan.compose.bandRows
                        : CogBandRows(out.width, out.height, *plan.compose.cogBands, chosen, composed->jobs);
                plan.finish.cogFromBands = true;
                plan.finish.cogFolder = folder;
                plan.finish.cogPlan =
                    PlanCogBands(out.width, out.height, out.samples, *plan.compose.cogBands, rows);
                const CogBandPlan& cog = plan.finish.cogPlan;
                for (const LevelRows& band : cog.bands) files.bands.push_back({band.first, band.end});
                files.arguments = {"--cog-tiles", folder, "--cog-layout",
                                   EncodeCogBand(cog.topBandLevel, cog.settings)};
                files.rowsNeeded = [&cog](RowBand b) { return FullRowsNeeded(cog, {b.first, b.end}); };
                files.makeBlank = [&cog, folder, blank](RowBand b) {
                    return MakeBlankBand(cog, {b.first, b.end}, folder, blank);
                };
            } else {
                plan.finish.jp2FromBands = true;
                plan.finish.jp2Folder = folder;
                plan.finish.jp2Plan =
                    PlanJp2Bands(out.width, out.height, out.samples, plan.compose.jp2Fast,
                                 plan.compose.bandRows > 0 ? plan.compose.bandRows
                                 : plan.compose.jp2Fast
                                     ? FastJp2BandRows(out.width, out.height, out.samples, composed->jobs)
                                     : chosen);
                const Jp2BandPlan& jp2 = plan.finish.jp2Plan;
                for (const Jp2Rows& band : jp2.bands) files.bands.push_back({band.first, band.end});
                // The bands are the coder's parallelism; fewer bands than
                // processes share the cores as the coder's threads.
                const int count = int(jp2.bands.size());
                const int threads =
                    count >= composed->jobs ? 0 : std::max(1, composed->finishThreads / count);
                files.arguments = {"--jp2-tiles", folder, "--coder-threads", std::to_string(threads)};
                if (jp2.fast) files.arguments.push_back("--fast");
                files.rowsNeeded = [](RowBand b) { return b.end; };
                files.makeBlank = [&jp2, folder, blank](RowBand b) {
                    return MakeBlankJp2Band(jp2, {b.first, b.end}, folder, blank);
                };
            }
        }
        // The bands remove what they made if they fail; a file that was at
        // the output's path before they could open it is not theirs.
        const Status banded = ComposeBands(plan.compose, *composed, sources, quickLook, ownFiles);
        if (!banded.ok()) return banded;
        if (!ownFiles) partial.Arm();
    }
    if (report) report->Stage("finishing");
    plan.finish.threads = composed->finishThreads;
    return FinishMosaic(plan.finish, composed->output, composed->placement, inputs->crs, partial);
}

// Whether `page`, which exists, is one of the arguments or a table's image:
// for a job that failed before its inputs were checked against its outputs.
bool NamesAnInput(const std::string& page, const Options& o) {
    const std::optional<FileIdentity> identity = IdentityOfPath(page);
    if (!identity) return false;
    const auto same = [&](const std::string& path) {
        const std::optional<FileIdentity> other = IdentityOfPath(path);
        return other && other->SameFileAs(*identity);
    };
    if (same(o.outputTable) || same(ImagePathForTable(o.outputTable))) return true;
    for (const std::string& argument : o.sourceTables)
        if (same(argument) || same(ImagePathForTable(argument))) return true;
    return false;
}

}  // namespace

Status RunMosaic(Options o) {
    // Ctrl-C and SIGTERM are noticed, not fatal, from the start, so that the
    // job removes what it made (its working folder included) on the way out.
    InterruptGuard guard;
    JobPlan plan = PlanJob(o);
    // A COG's options are GDAL's to judge, before anything is read or written.
    if (o.form == OutputForm::Cog) {
        const Status options = CheckCogOptions(o.creationOptions);
        if (!options.ok()) return options;
        if (!plan.compose.cogByGdal.empty() && !o.quiet)
            std::fprintf(
                stderr,
                "quilvane-mosaic: note: --co %s is GDAL's COG driver's alone: it writes this COG in one "
                "process, after the rows\n",
                plan.compose.cogByGdal.c_str());
    }
    std::vector<Source> sources;
    if (plan.report.page.empty()) return RunStages(o, plan, sources, nullptr);
    JobReport report(plan.report.page, plan.report.mosaic, plan.report.form);
    const Status done = RunStages(o, plan, sources, &report);
    // Never over an input: the job may have failed before it knew.
    if (!report.InputsWereChecked() && NamesAnInput(plan.report.page, o)) return done;
    const Status written = report.Write(done);
    // The job's own failure comes first; the page's, once the job is done.
    if (!done.ok()) {
        if (!written.ok()) Warn(written.message());
        return done;
    }
    if (!written.ok() && !plan.report.mosaic.empty())
        return Status::IoError(written.message() + "; the mosaic " + Quoted(plan.report.mosaic) +
                               " is complete without it");
    if (written.ok() && !plan.finish.quiet) std::fprintf(stderr, "Report %s\n", plan.report.page.c_str());
    return written;
}

}  // namespace quilvane::host
