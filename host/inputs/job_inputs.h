// What the arguments of a job are: the output table or none, and for each
// source the image, and the table that places it (the user's, or one to be
// written from the image's own georeferencing); the sources' one CRS. Every
// table is read once, at its first look, and checked in list order. Looks at
// many files at once on pooled threads; the caller's thread says the warnings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/control_point.h"
#include "common/status.h"
#include "geo/crs.h"
#include "geometry/affine.h"

namespace quilvane::host {

// What the rest of the command line asks of the inputs.
struct InputRequest {
    bool gridOptions = false;  // --tr, --te or --tap: the grid comes from the sources
    bool sizeGiven = false;    // --size WxH: needs an output table
    bool keepPoints = false;   // --report: every table's points are kept
    bool band = false;         // --rows: the job has already said what its sources lack
};

struct SourceInput {
    std::string image;  // the source image, as the user named it (or derived from its table)
    std::string table;  // the user's table placing it; empty: placed by its georeferencing
    // The engine derives the image from the table's name (less four
    // characters, + ".tif"); when that is not `image`, both are linked into
    // the working folder under names that fit.
    bool needsLink = false;
    // Known from GDAL or libtiff (0 when neither could read the image).
    int width = 0, height = 0;
    // The image's geotransform, at pixel corners; used when `table` is empty.
    bool placed = false;
    Affine rasterToMap;
    bool hasCrs = false;
    // A table's image as libtiff read its header (image_probe.h): its
    // photometric interpretation, 0xFFFF when not given, -1 when not read.
    int photometric = -1;
    std::optional<double> nodata;      // the nodata value the image declares (GDAL's), if any
    std::vector<ControlPoint> points;  // the table's, with InputRequest::keepPoints only
};

struct JobInputs {
    std::string outputTable;                 // empty: the grid comes from the sources and --tr/--te/--tap
    std::vector<ControlPoint> outputPoints;  // the output table's
    std::vector<SourceInput> sources;
    Crs crs;                // the sources' CRS; unknown when none carries one
    std::string crsSource;  // the first source that carries it
};

// Sorts the arguments (`first`, then `rest`) by content, reads and checks
// every table in list order (its warnings said), and reads each source
// image's georeferencing and CRS with GDAL where one may be. Fails, naming
// the files, for a table that cannot serve, an image that cannot be read, a
// TIFF source with neither a table beside it nor a geotransform, and sources
// in two CRSs (the engine does not reproject); with kInvalidArgument for grid
// options that do not fit the arguments; with kInterrupted when the user
// stops it. Writes nothing.
Result<JobInputs> ResolveInputs(const std::string& first, const std::vector<std::string>& rest,
                                const InputRequest& request);

// The table beside a source image: its name with the extension replaced by
// ".txt" ("sheets/a.tif" -> "sheets/a.txt", "b.tiff" -> "b.txt").
std::string TableBeside(const std::string& image);

}  // namespace quilvane::host
