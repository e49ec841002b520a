// What the arguments of a job are: the output table or none, and for each
// source the image, and the table that places it (the user's, or one to be
// written from the image's own georeferencing); the sources' one CRS.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/control_point_file.h"
#include "common/status.h"
#include "geo/crs.h"
#include "geometry/affine.h"
#include "options.h"

namespace quilvane::host {

struct SourceInput {
    std::string image;  // the source image, as the user named it (or derived from its table)
    std::string table;  // the user's table placing it; empty: placed by its georeferencing
    // The engine derives the image from the table's name (less four
    // characters, + ".tif"); when that is not `image`, both are linked into
    // the working folder under names that fit.
    bool needsLink = false;
    // Known from GDAL (0 when GDAL could not read the image).
    int width = 0, height = 0;
    // The image's geotransform, at pixel corners; used when `table` is empty.
    bool placed = false;
    Affine rasterToMap;
    bool hasCrs = false;
    // A table's image as libtiff read its header (image_probe.h): its
    // photometric interpretation, 0xFFFF when not given, -1 when not read.
    int photometric = -1;
    // libtiff or GDAL opened the image: it can be read.
    bool opened = false;
    // The first look read a table argument whole: `tableClean` when the
    // reading passed its check without a word and its points are not wanted
    // (no --report); with --report the reading itself, to be checked in list
    // order. A table with neither is read again where the tables are checked.
    bool tableClean = false;
    std::unique_ptr<Result<ControlPointTable>> tableRead;
};

struct JobInputs {
    std::string outputTable;  // empty: the grid comes from the sources and --tr/--te/--tap
    // outputTable as the first look read it (set with outputTable).
    std::optional<Result<ControlPointTable>> outputTableRead;
    std::vector<SourceInput> sources;
    Crs crs;                // the sources' CRS; unknown when none carries one
    std::string crsSource;  // the first source that carries it
    std::vector<std::string> warnings;
};

// Sorts the arguments by content and reads each source image's
// georeferencing and CRS with GDAL. Fails, naming the files, for a TIFF
// source with neither a table beside it nor a geotransform, for sources in
// two CRSs (the engine does not reproject), and with kInvalidArgument for
// grid options that do not fit the form. Writes nothing. Checks for an
// interruption between sources.
Result<JobInputs> ResolveInputs(const Options& options);

// The table beside a source image: its name with the extension replaced by
// ".txt" ("sheets/a.tif" -> "sheets/a.txt", "b.tiff" -> "b.txt").
std::string TableBeside(const std::string& image);

}  // namespace quilvane::host
