// Command line of quilvane-mosaic: what to compose, from what, into which form.
// Plain functions: safe on any thread, but for a source list on standard
// input (--sources-from -), which the main thread reads.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace quilvane::host {

enum class OutputForm { EngineTiff, Raw, Lindorra, Ostrevo, Cog };

// Whether the form's mosaic is made by a converter (lindorra or ostrevo) from
// the raw row file.
inline bool Converting(OutputForm form) {
    return form == OutputForm::Lindorra || form == OutputForm::Ostrevo;
}

// The converter a converter form runs: "lindorra" or "ostrevo".
inline const char* ConverterName(OutputForm form) {
    return form == OutputForm::Lindorra ? "lindorra" : "ostrevo";
}

struct Options {
    // The positional arguments: the first is the output table unless its
    // content is a TIFF; then it is the first source, and the output grid
    // comes from the options below. Sources are tables or TIFFs.
    std::string outputTable;
    std::vector<std::string> sourceTables;
    std::string outputPath;  // empty: report and/or dump only
    OutputForm form = OutputForm::EngineTiff;
    bool autoSize = true;
    int width = 0;  // when !autoSize
    int height = 0;
    // The output grid without an output table, as gdalwarp's -tr, -te, -tap.
    bool resolutionGiven = false;
    double xRes = 0, yRes = 0;  // pixel size in map units, both > 0
    bool extentGiven = false;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool targetAligned = false;
    std::string writeTablesDir;                // keep the generated tables there; empty: not kept
    bool overviews = false;                    // external .ovr beside a TIFF mosaic
    std::vector<std::string> creationOptions;  // -f cog: GDAL COG driver options NAME=VALUE
    bool insertRuns = false;
    // Nodata, as gdalwarp's -srcnodata and -dstnodata take it: a sheet's
    // pixels equal to its nodata let the sheets below show. By default each
    // sheet's declared value; --srcnodata none turns it off, --srcnodata
    // "V [V...]" gives one value for every sample or one per sample.
    bool srcNodataNone = false;
    std::vector<int> srcNodata;  // given values, each 0 to 255; empty: the sheets' own
    int dstNodata = -1;          // the value uncovered pixels take and the mosaic declares; -1: none (255)
    bool fast = false;           // -f ostrevo with the high-throughput block coder
    std::string converterDir;    // empty: beside this program
    bool report = false;
    std::string htmlPath;  // --html: the job's report page; empty: none
    std::string dumpPath;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // Row bands: compose only rows [firstRow, endRow) of the full output.
    bool rowsGiven = false;
    int firstRow = 0;
    int endRow = 0;
    int jobs = 0;      // processes for one mosaic; 0: the number of cores
    int bandRows = 0;  // rows per band; 0: chosen from the job count
    // A band written in place into an existing file, row firstRow at byte
    // intoOffset (the container prepared by --jobs or a driver).
    std::string intoPath;
    long long intoOffset = 0;
    bool progressLines = false;  // a band reports rows done on standard output
    // A COG's band: its tiles go into this folder, laid out as cogLayout says.
    std::string cogTiles, cogLayout;
    // A JPEG 2000 image's band: its code stream goes into this folder, coded
    // on coderThreads threads of the coder's own.
    std::string jp2Tiles;
    int coderThreads = 0;
    std::string quickLookPath;   // a band writes its rows of the page's quick-look into this file
    bool externalBands = false;  // bands handed to a driver over stdin/stdout
};

// Parses argv (without argv[0]). Anything malformed, including an output name
// that does not suit the chosen form, gives kInvalidArgument (exit code 2).
Result<Options> ParseOptions(const std::vector<std::string>& args);

// The help text printed by --help.
std::string UsageText();

// The line printed by --version.
std::string VersionText();

// The raw row file that goes with an output of a converter form: the output's
// name with its extension replaced by ".kqr" (the raw path itself for Raw).
std::string RawPathFor(const Options& options);

// The image a converter form's converter writes: the raw row file's name with
// ".kqr" replaced by ".tif" or ".ecw". The job renames it to the output.
std::string ConverterProductFor(const Options& options);

}  // namespace quilvane::host
