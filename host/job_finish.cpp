/*
 * Finishes a composed mosaic in a fixed order, stopping at the first failure. The composed rows
 * are first checked and left with their parameter file. Stale side files are then cleared, and the
 * COG, the JPEG 2000 image or the converter's product is made. Last come the overviews, the world
 * file and the .aux.xml, followed by a summary. Once any COG step has succeeded, partial.Keep() is
 * called, so a later failure leaves the mosaic in place, and side-file errors say it is complete
 * without them.
 */
#include "job_finish.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/interrupt.h"
#include "base/paths.h"
#include "base/wording.h"
#include "convert/conversion.h"
#include "convert/converter_run.h"
#include "convert/output_check.h"
#include "geo/aux_xml.h"
#include "geo/cog_output.h"
#include "geo/geotiff_tags.h"
#include "geo/overviews.h"
#include "geo/world_file.h"

namespace quilvane::host {
namespace {

// The composed file read back: the engine's close reports nothing.
Status Verify(const FinishPlan& plan, const OutputDescription& output) {
    // The engine's TIFF is read back and checked against the expected width, height and samples;
    // every other form's rows are a raw file whose size alone is checked.
    if (plan.form == OutputForm::EngineTiff)
        return CheckTiff(plan.composed, output.width, output.height, output.samples);
    // The product is widened before multiplying so that a large mosaic cannot overflow int: 40000
    // × 40000 × 3 is 4.8e9 bytes.
    const long long expected = static_cast<long long>(output.width) * output.height * output.samples;
    if (FileSize(plan.composed) != expected)
        return Status::IoError("raw row file " + Quoted(plan.composed) + " is incomplete");
    return Status::Ok();
}

// The raw row file with its parameter file beside it, for a converter or
// for the user (-f raw).
Status LeaveRawRows(const FinishPlan& plan, const OutputDescription& output) {
    // The engine's TIFF and the COG get no parameter file; every other form leaves inparam.txt in
    // the rows' folder.
    const bool parameters = plan.form != OutputForm::EngineTiff && plan.form != OutputForm::Cog;
    const std::string directory = DirName(plan.composed);
    if (parameters) {
        const Status written = WriteParameterFile(directory, BaseName(plan.composed), output.samples,
                                                  output.width, output.height);
        if (!written.ok()) return written;
    }
    // An interrupt that arrived during the last rows is honoured only now that the rows are whole;
    // the parameter file just written is removed with them.
    if (InterruptSignal() != 0) {
        if (parameters) std::remove(JoinPath(directory, "inparam.txt").c_str());
        return Status::Interrupted("interrupted after the last row; " + Quoted(plan.composed) + " removed");
    }
    return Status::Ok();
}

Status WriteCogFromRawRows(const FinishPlan& plan, const OutputDescription& output, const Affine& placement,
                           const Crs& crs) {
    if (!plan.quiet) std::fprintf(stderr, "Writing the COG %s\n", plan.mosaic.c_str());
    CogPlan cog;
    cog.rawPath = plan.composed;
    cog.output = plan.mosaic;
    cog.width = output.width;
    cog.height = output.height;
    cog.samples = output.samples;
    cog.rasterToMap = placement;
    cog.crs = crs;
    cog.nodata = plan.nodata;
    cog.creationOptions = plan.creationOptions;
    cog.threads = plan.threads;
    cog.showProgress = !plan.quiet;
    const Status made = WriteCog(cog);
    if (!made.ok()) return made;
    // The raw rows served only the COG.
    std::remove(plan.composed.c_str());
    return Status::Ok();
}

// The COG from its bands' tiles: the georeferencing as GDAL writes it, the
// top overviews, then the file.
Status WriteCogFromBands(const FinishPlan& plan, const Affine& placement, const Crs& crs) {
    if (!plan.quiet) std::fprintf(stderr, "Writing the COG %s\n", plan.mosaic.c_str());
    // The placement and CRS go into a separate small TIFF in the bands' folder, and its path is
    // handed to FinishCogFromBands with the tiles.
    const std::string tags = JoinPath(plan.cogFolder, "georeferencing.tif");
    const Status placed = WriteGeoTiffTags(tags, placement, crs);
    if (!placed.ok()) return placed.Prefixed("cannot write the COG " + Quoted(plan.mosaic) + ": ");
    return FinishCogFromBands(plan.cogPlan, plan.cogFolder, plan.mosaic, tags);
}

// The JPEG 2000 image from its bands' code streams, written where ostrevo
// writes its image, then named as the user asked.
Status WriteJp2FromBands(const FinishPlan& plan) {
    if (!plan.quiet) std::fprintf(stderr, "Writing the JPEG 2000 image %s\n", plan.mosaic.c_str());
    const Status made = AssembleJp2Bands(plan.jp2Plan, plan.jp2Folder, plan.product);
    if (!made.ok()) return made;
    // No rename is needed when the assembled image already has the mosaic's name. After a failed
    // rename the assembled image is removed, and errno is taken before remove can change it.
    if (plan.product != plan.mosaic && std::rename(plan.product.c_str(), plan.mosaic.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        std::remove(plan.product.c_str());
        return Status::IoError("cannot rename " + Quoted(plan.product) + " to " + Quoted(plan.mosaic) + ": " +
                               why);
    }
    // The interrupt is checked once the image is in place, so the finished mosaic is removed
    // rather than left behind.
    if (InterruptSignal() != 0) {
        std::remove(plan.mosaic.c_str());
        return Status::Interrupted("interrupted; " + Quoted(plan.mosaic) + " removed");
    }
    return Status::Ok();
}

Status Convert(const FinishPlan& plan, const OutputDescription& output) {
    const char* name = ConverterName(plan.form);
    if (!plan.quiet) std::fprintf(stderr, "Starting %s in %s\n", name, DirName(plan.composed).c_str());
    ConversionPlan conversion;
    conversion.converter = plan.converter;
    conversion.name = name;
    conversion.rawPath = plan.composed;
    conversion.product = plan.product;
    conversion.output = plan.mosaic;
    // The converter's result is checked as a TIFF only for lindorra.
    conversion.checkTiff = plan.form == OutputForm::Lindorra;
    conversion.width = output.width;
    conversion.height = output.height;
    conversion.samples = output.samples;
    conversion.quiet = plan.quiet;
    conversion.settings = plan.converterSettings;
    return RunConversion(conversion);
}

// Overviews, world file and .aux.xml beside the finished mosaic: their
// paths, empty for those not written.
struct WrittenSideFiles {
    std::string overviews, world, aux;
};

Result<WrittenSideFiles> WriteSideFiles(const FinishPlan& plan, const Affine& placement, const Crs& crs,
                                        int samples) {
    const std::string complete = "; the mosaic " + Quoted(plan.mosaic) + " is complete without it";
    WrittenSideFiles written;
    if (plan.overviews) {
        const Status built = BuildOverviews(plan.mosaic, !plan.quiet, plan.nodata, plan.threads);
        // An interrupted build stays an interrupt, and any other failure becomes an I/O error;
        // both messages add that the mosaic is complete.
        if (!built.ok())
            return built.code() == StatusCode::kInterrupted ? Status::Interrupted(built.message() + complete)
                                                            : Status::IoError(built.message() + complete);
        // A mosaic small enough to draw at once gets none.
        if (FileExists(OverviewPath(plan.mosaic))) written.overviews = OverviewPath(plan.mosaic);
    }
    // A COG holds its placement and CRS; a raw row file has no side files.
    if (plan.form == OutputForm::Raw || plan.form == OutputForm::Cog) return written;
    const std::string world = WorldFilePath(plan.mosaic);
    const Status placed = WriteWorldFile(world, placement);
    if (!placed.ok())
        return Status::IoError("cannot create world file " + Quoted(world) + ": " + placed.message() +
                               complete);
    written.world = world;
    // The .aux.xml is written only when there is a known CRS or a nodata value to state; otherwise
    // the world file alone places the mosaic.
    if (!crs.Known() && !plan.nodata) return written;
    const std::string aux = AuxXmlPath(plan.mosaic);
    const Status described = WriteAuxXml(plan.mosaic, crs, placement, plan.nodata, samples);
    if (!described.ok())
        return Status::IoError("cannot create " + Quoted(aux) +
                               (crs.Known() ? " (the mosaic's CRS): " : ": ") + described.message() +
                               complete);
    written.aux = aux;
    return written;
}

void PrintSummary(const FinishPlan& plan, const OutputDescription& output, const Crs& crs,
                  const WrittenSideFiles& side) {
    if (plan.quiet) return;
    std::fprintf(stderr, "Wrote %s (%d x %d pixels, %s per pixel)\n", plan.mosaic.c_str(), output.width,
                 output.height, Counted(output.samples, "sample").c_str());
    if (!side.world.empty()) std::fprintf(stderr, "World file %s\n", side.world.c_str());
    // The CRS is named only when it is known and the .aux.xml holding it was written.
    if (!side.aux.empty() && crs.Known())
        std::fprintf(stderr, "CRS %s in %s\n", crs.Describe().c_str(), side.aux.c_str());
    if (plan.nodata && plan.form == OutputForm::Raw)
        std::fprintf(stderr, "Uncovered pixels %d, not declared: a raw row file has no place for it\n",
                     *plan.nodata);
    else if (plan.nodata)
        std::fprintf(stderr, "Nodata %d%s%s\n", *plan.nodata, side.aux.empty() ? " on its bands" : " in ",
                     side.aux.c_str());
    // A COG has no .aux.xml, so its CRS is printed on a line of its own.
    if (plan.form == OutputForm::Cog && crs.Known()) std::fprintf(stderr, "CRS %s\n", crs.Describe().c_str());
    if (!side.overviews.empty()) std::fprintf(stderr, "Overviews %s\n", side.overviews.c_str());
    // The path printed is the one LeaveRawRows wrote beside the rows.
    if (plan.form == OutputForm::Raw)
        std::fprintf(stderr, "Parameter file %s\n", JoinPath(DirName(plan.composed), "inparam.txt").c_str());
}

}  // namespace

Status FinishMosaic(const FinishPlan& plan, const OutputDescription& output, const Affine& placement,
                    const Crs& crs, PartialFile& partial) {
    // A COG or JPEG 2000 image made from bands has no raw row file, so neither Verify nor
    // LeaveRawRows runs for it.
    const bool noRawRows = plan.cogFromBands || plan.jp2FromBands;
    Status step = noRawRows ? Status::Ok() : Verify(plan, output);
    if (step.ok() && !noRawRows) step = LeaveRawRows(plan, output);
    if (!step.ok()) return step;
    // Side files of an earlier mosaic at this name would describe the old
    // one: GDAL takes a .aux.xml over the image's own georeferencing, and an
    // .ovr for its overviews.
    if (plan.form != OutputForm::Raw) {
        for (const std::string& stale : {AuxXmlPath(plan.mosaic), OverviewPath(plan.mosaic)})
            if (FileExists(stale)) std::remove(stale.c_str());
    }
    // A COG is made from the bands' tiles when they made them, and otherwise from the raw rows
    // verified above.
    if (plan.form == OutputForm::Cog)
        step = plan.cogFromBands ? WriteCogFromBands(plan, placement, crs)
                                 : WriteCogFromRawRows(plan, output, placement, crs);
    if (!step.ok()) return step;
    // Finished, or the converter's to keep or remove from here on.
    partial.Keep();
    // A JPEG 2000 image assembled from bands takes the place of the converter; for other forms,
    // Converting decides whether a converter runs.
    if (plan.jp2FromBands)
        step = WriteJp2FromBands(plan);
    else if (Converting(plan.form))
        step = Convert(plan, output);
    if (!step.ok()) return step;
    // The side files come last, so the overviews are built from the finished mosaic and its final
    // name.
    const Result<WrittenSideFiles> side = WriteSideFiles(plan, placement, crs, output.samples);
    if (!side.ok()) return side.status();
    PrintSummary(plan, output, crs, *side);
    return Status::Ok();
}

}  // namespace quilvane::host
