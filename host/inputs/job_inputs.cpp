#include "inputs/job_inputs.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <utility>

#include "base/file_reason.h"
#include "base/interrupt.h"
#include "base/paths.h"
#include "base/warnings.h"
#include "common/concurrent_for.h"
#include "common/table_image.h"
#include "geo/georeferencing.h"
#include "inputs/image_probe.h"
#include "inputs/input_kind.h"
#include "inputs/side_files.h"
#include "inputs/table_check.h"

namespace quilvane::host {
namespace {

Status Interrupted() { return Status::Interrupted("interrupted while reading the sources; nothing written"); }

// A geotransform the engine can fit and invert.
bool Usable(const Affine& t) {
    const double all[] = {t.a1, t.a2, t.a3, t.b1, t.b2, t.b3};
    for (double v : all)
        if (!std::isfinite(v)) return false;
    Affine inverse;
    return t.Inverse(&inverse);
}

Status CheckGridOptions(const InputRequest& request, const std::string& outputTable) {
    if (!outputTable.empty() && request.gridOptions)
        return Status::InvalidArgument(
            "--tr, --te and --tap set the output grid when the first argument is a "
            "source; the output table " +
            Quoted(outputTable) + " sets it here");
    if (outputTable.empty() && request.sizeGiven)
        return Status::InvalidArgument(
            "--size needs an output table; without one, --tr and --te set the grid");
    return Status::Ok();
}

// The first look at one argument, on a pooled thread: it needs nothing of the
// others', and it is the first read of each sheet, the one that waits for the
// disk when they are not in the page cache.
struct FirstLook {
    bool tiff = false;
    std::string tableBeside;            // a TIFF's own table beside it, when there is one
    std::optional<TableReading> table;  // the reading of the table that places the source
    ImageProbe header;                  // a table's image
};

FirstLook LookAt(const std::string& argument) {
    FirstLook look;
    ArgumentLook kind = LookAtArgument(argument);
    look.tiff = kind.tiff;
    if (look.tiff) {
        // A table the user placed beside the image wins over its georeferencing.
        const std::string beside = TableBeside(argument);
        if (FileExists(beside)) {
            look.tableBeside = beside;
            look.table = ReadControlPointFile(beside);
        }
    } else {
        look.table = std::move(kind.table);
        look.header = ProbeImageHeader(ImagePathForTable(argument));
    }
    return look;
}

// The sources that carry no CRS, for one warning at the end.
struct WithoutCrs {
    size_t count = 0;
    std::string first;
    void Add(const std::string& image) {
        if (count++ == 0) first = image;
    }
};

// Why an image placed by its georeferencing alone cannot serve, or "".
std::string Unplaceable(const SourceInput& s, const Georeferencing& g) {
    if (!g.placed)
        return "source image " + Quoted(s.image) +
               " has no georeferencing (no GeoTIFF tags, world file or .aux.xml" +
               (g.groundControlPoints > 0
                    ? "; its " + std::to_string(g.groundControlPoints) + " ground control points are not used"
                    : "") +
               ") and no table beside it (" + Quoted(TableBeside(s.image)) + ")";
    if (!Usable(g.rasterToMap))
        return "source image " + Quoted(s.image) + ": its geotransform cannot be inverted";
    return "";
}

// The image's corners in its own CRS, where it is placed: a CRS written
// another way (a PROJ string) is the same where it gives them the same
// coordinates.
std::vector<std::pair<double, double>> Corners(const Georeferencing& g) {
    std::vector<std::pair<double, double>> corners;
    if (!g.placed) return corners;
    for (const auto& [u, v] :
         {std::pair<double, double>{0, 0}, {g.width, 0}, {0, g.height}, {g.width, g.height}}) {
        double x, y;
        g.rasterToMap.Apply(u, v, &x, &y);
        corners.emplace_back(x, y);
    }
    return corners;
}

// The source's size, placement and CRS from GDAL. The image of a table
// argument, whose header libtiff read, goes to GDAL only where a CRS may be
// found: a sheet without one costs a header read instead of GDAL's open and
// its side-file probes. `opened` tells whether libtiff or GDAL read the image.
Status Georeference(SourceInput& s, FirstLook& look, SideFiles& sideFiles, JobInputs& in, WithoutCrs& missing,
                    bool* opened) {
    if (!look.tiff) {
        ImageProbe& probe = look.header;
        LookForSideFiles(s.image, sideFiles, probe);
        if (probe.opened) s.photometric = probe.photometric;
        s.nodata = probe.nodata;
        *opened = probe.opened;
        if (probe.opened && !probe.mayCarryCrs) {
            s.width = int(probe.width);
            s.height = int(probe.height);
            missing.Add(s.image);
            return Status::Ok();
        }
    }
    Result<Georeferencing> g = ReadGeoreferencing(s.image);
    if (!g.ok()) {
        // A table's image is checked, with the reason, where its table is.
        if (s.table.empty())
            return Status::InvalidData("cannot read source image " + Quoted(s.image) + ": " +
                                       g.status().message());
        return Status::Ok();
    }
    *opened = true;
    if (!s.nodata) s.nodata = g->nodata;
    s.width = g->width;
    s.height = g->height;
    if (s.table.empty()) {
        const std::string why = Unplaceable(s, *g);
        if (!why.empty()) return Status::InvalidData(why);
        s.placed = true;
        s.rasterToMap = g->rasterToMap;
    }
    s.hasCrs = g->crs.Known();
    if (!s.hasCrs) {
        missing.Add(s.image);
    } else if (!in.crs.Known()) {
        in.crs = std::move(g->crs);
        in.crsSource = s.image;
    } else if (!in.crs.SameAs(g->crs, Corners(*g))) {
        return Status::Unsupported("the sources are in two CRSs: " + Quoted(in.crsSource) + " in " +
                                   in.crs.Describe() + ", " + Quoted(s.image) + " in " + g->crs.Describe() +
                                   "; the engine does not reproject, so all sources must share one "
                                   "(gdalwarp -t_srs brings them into one); nothing written");
    }
    return Status::Ok();
}

// An argument that could not be read at all, said as what it was given as: a
// pattern the shell matched to nothing, a folder (as the first argument), an
// image, or else a table. Ok when it could be read.
Status Unreadable(const std::string& argument, const TableReading& reading, bool first) {
    if (reading.ok() || reading.status().code() == StatusCode::kInvalidData) return Status::Ok();
    const std::string why = reading.status().message();
    if (argument.find_first_of("*?[") != std::string::npos && !FileExists(argument) && !IsFolder(argument))
        return Status::InvalidArgument("no file matches " + Quoted(argument) +
                                       " (the shell passes on a pattern that matches nothing as it is)");
    if (first && IsFolder(argument))
        return Status::InvalidArgument(
            Quoted(argument) + " is a folder, not a table or a source image: name its sheets (" +
            Quoted(JoinPath(argument, "*.tif")) + ") or list them with --sources-from");
    if (EndsWithIgnoringCase(argument, ".tif") || EndsWithIgnoringCase(argument, ".tiff"))
        return Status::NotFound("cannot read source image " + Quoted(argument) + ": " + why);
    return Status::Ok();
}

// The source's table checked (its warnings said), and its image readable.
Status CheckSource(SourceInput& s, std::optional<TableReading>& reading, bool opened, bool keepPoints) {
    if (!s.table.empty()) {
        // A source given as an image that cannot be read at all is one.
        const Status unreadable = Unreadable(s.table, *reading, false);
        if (!unreadable.ok()) return unreadable;
        Result<std::vector<ControlPoint>> points = CheckTable(s.table, std::move(*reading));
        if (!points.ok()) return points.status();
        if (keepPoints) s.points = std::move(*points);
    }
    // An image that the first look opened can be read; only one it could not
    // open is asked why.
    if (opened) return Status::Ok();
    std::string why = s.image.empty() ? "the table's name is too short" : WhyCannotRead(s.image);
    if (why.empty() && !FileExists(s.image)) why = "not a regular file";
    if (why.empty()) return Status::Ok();
    return Status::NotFound("cannot read source image " + Quoted(s.image) +
                            (s.table.empty() ? "" : " for table " + Quoted(s.table)) + ": " + why);
}

void WarnOfMissingCrs(const JobInputs& in, const WithoutCrs& missing) {
    if (!in.crs.Known() || missing.count == 0) return;
    Warn((missing.count == 1 ? "source image " + Quoted(missing.first) + " carries"
                             : std::to_string(missing.count) + " source images (the first " +
                                   Quoted(missing.first) + ") carry") +
         " no CRS; taken to be in " + in.crs.Describe() + " like " + Quoted(in.crsSource));
}

}  // namespace

std::string TableBeside(const std::string& image) {
    const std::string base = BaseName(image);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return image + ".txt";
    return image.substr(0, image.size() - (base.size() - dot)) + ".txt";
}

Result<JobInputs> ResolveInputs(const std::string& first, const std::vector<std::string>& rest,
                                const InputRequest& request) {
    JobInputs in;
    // The first argument is a source too when it is an image; an output
    // table is checked after the sources.
    ArgumentLook firstLook = LookAtArgument(first);
    const bool firstIsSource = firstLook.tiff;
    if (!firstIsSource) {
        in.outputTable = first;
        // It may have been meant as a source: say so before anything else.
        const Status unreadable = Unreadable(first, *firstLook.table, true);
        if (!unreadable.ok()) return unreadable;
    }
    const size_t count = rest.size() + (firstIsSource ? 1 : 0);
    if (count == 0) return Status::InvalidArgument("no sources given after the output table");
    const Status grid = CheckGridOptions(request, in.outputTable);
    if (!grid.ok()) return grid;

    // The list is walked where it lies: at archive scale a copy costs megabytes.
    auto argumentAt = [&](size_t k) -> const std::string& {
        return firstIsSource ? (k == 0 ? first : rest[k - 1]) : rest[k];
    };
    // A table's image lies in the table's folder (an image given first is
    // not probed).
    SideFiles sideFiles(rest);
    WithoutCrs missing;
    in.sources.reserve(count);
    ConcurrentRounds<FirstLook> looks(
        count, [&](size_t k) { return LookAt(argumentAt(k)); }, kColdFileThreads);
    for (size_t k = 0; k < count; ++k) {
        if (InterruptSignal() != 0) return Interrupted();
        FirstLook& look = looks.At(k);
        SourceInput s;
        s.image = look.tiff ? argumentAt(k) : ImagePathForTable(argumentAt(k));
        s.table = look.tiff ? look.tableBeside : argumentAt(k);
        s.needsLink = look.tiff && !s.table.empty() && ImagePathForTable(s.table) != s.image;
        bool opened = false;
        Status resolved = Georeference(s, look, sideFiles, in, missing, &opened);
        if (resolved.ok()) resolved = CheckSource(s, look.table, opened, request.keepPoints);
        if (!resolved.ok()) return resolved;
        in.sources.push_back(std::move(s));
    }
    // Once per job: a band's sources are the job's, seen again.
    if (!request.band) WarnOfMissingCrs(in, missing);
    if (!in.outputTable.empty()) {
        Result<std::vector<ControlPoint>> points = CheckTable(in.outputTable, std::move(*firstLook.table));
        if (!points.ok()) return points.status();
        in.outputPoints = std::move(*points);
    }
    return in;
}

}  // namespace quilvane::host
