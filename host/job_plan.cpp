/*
 * Turns the parsed Options into a JobPlan, one part per stage. PlanJob sets the input request,
 * then calls one helper per stage, and each helper copies only the option fields its stage reads.
 * The composed path is worked out once in PlanJob and given to both Compose and Finish, so the
 * finishing stage reads back the same file the rows went into. Outputs lists every path the job
 * may write, so those paths can be checked against the inputs.
 */
#include "job_plan.h"

#include "base/paths.h"
#include "geo/aux_xml.h"
#include "geo/overviews.h"
#include "geo/world_file.h"

namespace quilvane::host {
namespace {

// The dump, into and html paths go in even when empty, because RefuseOverwritingInputs skips empty
// entries; without -o only these three are listed.
std::vector<std::string> Outputs(const Options& o) {
    std::vector<std::string> outputs{o.dumpPath, o.intoPath, o.htmlPath};
    if (o.outputPath.empty()) return outputs;
    outputs.push_back(o.outputPath);
    outputs.push_back(WorldFilePath(o.outputPath));
    outputs.push_back(AuxXmlPath(o.outputPath));
    outputs.push_back(OverviewPath(o.outputPath));
    // Every form except the engine's TIFF writes a raw row file first, with an inparam.txt in the
    // same folder, so both could overwrite an input.
    if (o.form != OutputForm::EngineTiff) {
        outputs.push_back(RawPathFor(o));
        outputs.push_back(JoinPath(DirName(RawPathFor(o)), "inparam.txt"));
    }
    if (Converting(o.form)) outputs.push_back(ConverterProductFor(o));
    return outputs;
}

TablePlan Tables(const Options& o) {
    TablePlan t;
    // Tables are worked near the mosaic's folder, or near the current folder when there is no -o.
    t.workNear = o.outputPath.empty() ? std::string(".") : DirName(o.outputPath);
    t.keep = !o.writeTablesDir.empty();
    t.keptOutputName = o.outputPath.empty() ? "output" : BaseName(o.outputPath);
    t.keepPoints = o.report;
    t.grid.resolutionGiven = o.resolutionGiven;
    t.grid.xRes = o.xRes;
    t.grid.yRes = o.yRes;
    t.grid.extentGiven = o.extentGiven;
    t.grid.xMin = o.xMin;
    t.grid.yMin = o.yMin;
    t.grid.xMax = o.xMax;
    t.grid.yMax = o.yMax;
    t.grid.targetAligned = o.targetAligned;
    return t;
}

// srcNodataNone wins over a given list; with neither option, rule.from keeps its default, and a
// negative dstNodata leaves fill unset.
NodataRule Nodata(const Options& o) {
    NodataRule rule;
    if (o.srcNodataNone) {
        rule.from = NodataRule::From::kNone;
    } else if (!o.srcNodata.empty()) {
        rule.from = NodataRule::From::kGiven;
        rule.given.assign(o.srcNodata.begin(), o.srcNodata.end());
    }
    if (o.dstNodata >= 0) rule.fill = uint8_t(o.dstNodata);
    return rule;
}

ComposePlan Compose(const Options& o, const std::string& composed) {
    ComposePlan c;
    c.form = o.form;
    c.mosaic = o.outputPath;
    c.composed = composed;
    c.autoSize = o.autoSize;
    c.width = o.width;
    c.height = o.height;
    // With rows given, this process composes one band: the request carries that band's rows, and
    // the band writes into the path -o names.
    if (o.rowsGiven) {
        BandRequest band;
        band.firstRow = o.firstRow;
        band.endRow = o.endRow;
        band.rawPath = o.outputPath;
        band.intoPath = o.intoPath;
        band.intoOffset = o.intoOffset;
        band.insertRuns = o.insertRuns;
        band.nodata = Nodata(o);
        band.quiet = o.quiet;
        band.progressLines = o.progressLines;
        band.quickLookPath = o.quickLookPath;
        band.cogFolder = o.cogTiles;
        band.cogLayout = o.cogLayout;
        band.jp2Folder = o.jp2Tiles;
        band.coderThreads = o.coderThreads;
        band.jp2Fast = o.fast;
        c.band = band;
    }
    c.keepTablesIn = o.writeTablesDir;
    c.dump = o.dumpPath;
    c.report = o.report;
    c.jobs = o.jobs;
    c.bandRows = o.bandRows;
    c.externalBands = o.externalBands;
    c.insertRuns = o.insertRuns;
    c.nodata = Nodata(o);
    c.quiet = o.quiet;
    // A COG's tiles and overviews are made in the bands, unless an option
    // asks for what only GDAL's COG driver does.
    if (o.form == OutputForm::Cog && !o.rowsGiven && !o.outputPath.empty()) {
        const CogChoice choice = ChooseCogSettings(o.creationOptions, c.nodata.fill);
        // A single unsupported option sends the whole COG to GDAL's driver after the rows, and
        // cogBands stays unset.
        if (choice.unsupported.empty())
            c.cogBands = choice.settings;
        else
            c.cogByGdal = choice.unsupported;
    }
    // ostrevo's coders code in the bands, when there are bands.
    c.jp2Bands = o.form == OutputForm::Ostrevo && (!o.fast || FastJp2Bands()) && !o.rowsGiven;
    c.jp2Fast = o.fast;
    return c;
}

// The converter path, thread count and band fields stay at their defaults here; RunStages fills
// them after it finds the converter and plans the bands.
FinishPlan Finish(const Options& o, const std::string& composed) {
    FinishPlan f;
    f.form = o.form;
    f.mosaic = o.outputPath;
    f.composed = composed;
    if (Converting(o.form)) f.product = ConverterProductFor(o);
    // --fast reaches the converter as an environment setting, and it is added whatever the form.
    if (o.fast) f.converterSettings.push_back("QUILVANE_JP2_CODER=HT");
    f.creationOptions = o.creationOptions;
    f.overviews = o.overviews;
    if (o.dstNodata >= 0) f.nodata = uint8_t(o.dstNodata);
    f.quiet = o.quiet;
    return f;
}

ReportPlan Report(const Options& o) {
    ReportPlan r;
    r.page = o.htmlPath;
    r.mosaic = o.outputPath;
    switch (o.form) {
        case OutputForm::EngineTiff: r.form = "the engine's TIFF"; break;
        case OutputForm::Raw: r.form = "raw row file"; break;
        case OutputForm::Lindorra: r.form = "TIFF by lindorra"; break;
        case OutputForm::Ostrevo: r.form = "JPEG 2000 by ostrevo"; break;
        case OutputForm::Cog: r.form = "Cloud Optimized GeoTIFF"; break;
    }
    // This line comes after the switch, so a job without -o is described as making no mosaic,
    // whatever its form.
    if (o.outputPath.empty()) r.form = "none (no mosaic asked for)";
    return r;
}

}  // namespace

JobPlan PlanJob(const Options& o) {
    JobPlan plan;
    // Any one grid option is enough for the inputs to treat the grid as given.
    plan.inputs.gridOptions = o.resolutionGiven || o.extentGiven || o.targetAligned;
    plan.inputs.sizeGiven = !o.autoSize;
    // The page shows residuals: the tables' points are kept for it too.
    plan.inputs.keepPoints = o.report || !o.htmlPath.empty();
    plan.inputs.band = o.rowsGiven;
    plan.outputs = Outputs(o);
    plan.converterDir = o.converterDir;
    plan.tables = Tables(o);
    // The engine writes its TIFF in place; every other form goes through a
    // raw row file.
    const std::string composed = o.outputPath.empty()               ? ""
                                 : o.form == OutputForm::EngineTiff ? o.outputPath
                                                                    : RawPathFor(o);
    // composed is empty without -o, so neither Compose nor Finish names a file then.
    plan.compose = Compose(o, composed);
    plan.finish = Finish(o, composed);
    plan.report = Report(o);
    return plan;
}

}  // namespace quilvane::host
