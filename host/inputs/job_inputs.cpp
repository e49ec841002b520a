#include "inputs/job_inputs.h"

#include <algorithm>
#include <cmath>

#include "base/interrupt.h"
#include "base/paths.h"
#include "common/concurrent_for.h"
#include "geo/georeferencing.h"
#include "inputs/image_probe.h"
#include "inputs/input_kind.h"
#include "inputs/side_files.h"
#include "inputs/table_check.h"

namespace quilvane::host {
namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

Status Interrupted() { return Status::IoError("interrupted while reading the sources; nothing written"); }

// A geotransform the engine can fit and invert.
bool Usable(const Affine& t) {
    const double all[] = {t.a1, t.a2, t.a3, t.b1, t.b2, t.b3};
    for (double v : all)
        if (!std::isfinite(v)) return false;
    Affine inverse;
    return t.Inverse(&inverse);
}

Status CheckGridOptions(const Options& o, const JobInputs& in) {
    const bool gridOptions = o.resolutionGiven || o.extentGiven || o.targetAligned;
    if (!in.outputTable.empty() && gridOptions)
        return Status::InvalidArgument(
            "--tr, --te and --tap set the output grid when the first argument is a "
            "source; the output table " +
            Quoted(in.outputTable) + " sets it here");
    if (in.outputTable.empty() && !o.autoSize)
        return Status::InvalidArgument(
            "--size needs an output table; without one, --tr and --te set the grid");
    return Status::Ok();
}

}  // namespace

std::string TableBeside(const std::string& image) {
    const std::string base = BaseName(image);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return image + ".txt";
    return image.substr(0, image.size() - (base.size() - dot)) + ".txt";
}

Result<JobInputs> ResolveInputs(const Options& o) {
    JobInputs in;
    // The first argument is a source too when it is an image. The list is
    // walked where it lies: at archive scale a copy costs megabytes.
    ArgumentLook first = LookAtArgument(o.outputTable);
    const bool firstIsSource = first.tiff;
    if (!firstIsSource) {
        in.outputTable = o.outputTable;
        in.outputTableRead = std::move(first.table);
    }
    const size_t count = o.sourceTables.size() + (firstIsSource ? 1 : 0);
    if (count == 0) return Status::InvalidArgument("no sources given after the output table");
    const Status grid = CheckGridOptions(o, in);
    if (!grid.ok()) return grid;

    size_t withoutCrs = 0;
    std::string firstWithoutCrs;
    // A table's image lies in the table's folder (an image given first is
    // not probed).
    SideFiles sideFiles(o.sourceTables);
    in.sources.reserve(count);
    auto argumentAt = [&](size_t k) -> const std::string& {
        return firstIsSource ? (k == 0 ? o.outputTable : o.sourceTables[k - 1]) : o.sourceTables[k];
    };
    // The first look at each file needs nothing of the others': a round of
    // them at once, then taken in order. It is the first read of each sheet,
    // the one that waits for the disk when they are not in the page cache.
    struct FirstLook {
        ArgumentLook argument;  // a table's reading with it
        ImageProbe header;      // a table's image
    };
    auto lookAt = [&](size_t k) {
        FirstLook look;
        const std::string& argument = argumentAt(k);
        look.argument = LookAtArgument(argument);
        if (!look.argument.tiff) look.header = ProbeImageHeader(ImagePathForTable(argument));
        return look;
    };
    ConcurrentRounds<FirstLook> looks(count, lookAt, kColdFileThreads);
    for (size_t k = 0; k < count; ++k) {
        FirstLook& look = looks.At(k);
        const std::string& argument = argumentAt(k);
        if (InterruptSignal() != 0) return Interrupted();
        SourceInput s;
        const bool tiff = look.argument.tiff;
        if (tiff) {
            s.image = argument;
            // A table the user placed beside the image wins over its georeferencing.
            const std::string beside = TableBeside(argument);
            if (FileExists(beside)) {
                s.table = beside;
                s.needsLink = ImagePathForTable(beside) != argument;
            }
        } else {
            s.table = argument;
            s.image = ImagePathForTable(argument);
            // Checked, its warnings said, where the tables are read. Only a
            // mark is carried for most: a table that warns or fails is read
            // again there (an archive whose every table warns would hold
            // all the warnings at once), unless its points are kept anyway.
            Result<ControlPointTable>& read = *look.argument.table;
            if (o.report)
                s.tableRead = std::make_unique<Result<ControlPointTable>>(std::move(read));
            else
                s.tableClean = PassesQuietly(read);
        }
        if (!tiff) {
            // GDAL only where a CRS may be found: a sheet without one costs a
            // header read here instead of GDAL's open and its side-file probes.
            ImageProbe& probe = look.header;
            LookForSideFiles(s.image, sideFiles, probe);
            if (probe.opened) s.photometric = probe.photometric;
            s.opened = probe.opened;
            if (probe.opened && !probe.mayCarryCrs) {
                s.width = int(probe.width);
                s.height = int(probe.height);
                if (withoutCrs++ == 0) firstWithoutCrs = s.image;
                in.sources.push_back(std::move(s));
                continue;
            }
        }
        Result<Georeferencing> g = ReadGeoreferencing(s.image);
        if (!g.ok()) {
            // A table's image is checked, with the reason, where its table is read.
            if (s.table.empty())
                return Status::InvalidData("cannot read source image " + Quoted(s.image) + ": " +
                                           g.status().message());
        } else {
            s.opened = true;
            s.width = g->width;
            s.height = g->height;
            if (s.table.empty()) {
                if (!g->placed)
                    return Status::InvalidData(
                        "source image " + Quoted(s.image) +
                        " has no georeferencing (no GeoTIFF tags, world " + "file or .aux.xml" +
                        (g->groundControlPoints > 0 ? "; its " + std::to_string(g->groundControlPoints) +
                                                          " ground control points are not used"
                                                    : "") +
                        ") and no table beside it (" + Quoted(TableBeside(s.image)) + ")");
                if (!Usable(g->rasterToMap))
                    return Status::InvalidData("source image " + Quoted(s.image) +
                                               ": its geotransform cannot be inverted");
                s.placed = true;
                s.rasterToMap = g->rasterToMap;
            }
            s.hasCrs = g->crs.Known();
            if (!s.hasCrs) {
                if (withoutCrs++ == 0) firstWithoutCrs = s.image;
            } else if (!in.crs.Known()) {
                in.crs = std::move(g->crs);
                in.crsSource = s.image;
            } else if (!in.crs.SameAs(g->crs)) {
                return Status::Unsupported("the sources are in two CRSs: " + Quoted(in.crsSource) + " in " +
                                           in.crs.Describe() + ", " + Quoted(s.image) + " in " +
                                           g->crs.Describe() +
                                           "; the engine does not reproject, so all sources must share one "
                                           "(gdalwarp -t_srs brings them into one); nothing written");
            }
        }
        in.sources.push_back(std::move(s));
    }
    if (in.crs.Known() && withoutCrs > 0)
        in.warnings.push_back((withoutCrs == 1 ? "source image " + Quoted(firstWithoutCrs) + " carries"
                                               : std::to_string(withoutCrs) + " source images (the first " +
                                                     Quoted(firstWithoutCrs) + ") carry") +
                              " no CRS; taken to be in " + in.crs.Describe() + " like " +
                              Quoted(in.crsSource));
    return in;
}

}  // namespace quilvane::host
