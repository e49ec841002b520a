/*
 * Turns quilvane-mosaic's command-line arguments into an Options value. It checks each value as it
 * is read, and then checks how the options combine once all are read. ParseOptions walks the
 * arguments once. Help and version stop it at once, "--" makes the rest positional, value options
 * take the next argument, flags set a bool, --tr and --te take the numbers after them, any other
 * dash word is refused, and anything else is a source. The size text and the source list wait in
 * Pending until the loop ends. Finish then appends the listed sources, applies the size and runs
 * CheckTogether, whose last step is CheckBandOptions.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "base/paths.h"
#include "common/number_text.h"
#include "geometry/output_grid.h"
#include "inputs/source_list.h"

namespace quilvane::host {
namespace {

// Reads one side of WIDTHxHEIGHT; `whole` is used only in the messages. Only digits pass, so a
// sign, a space or a "+" that strtol would accept is refused before strtol runs.
Result<int> ParseSide(const std::string& text, const std::string& whole) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return Status::InvalidArgument("bad output size " + Quoted(whole) +
                                       " (expected WIDTHxHEIGHT or auto)");
    // strtol sets ERANGE on overflow but never clears errno, so it is cleared first. A 30-digit
    // side then fails on errno rather than on a clamped value.
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    // Zero is refused too, so "0x10" fails here, as does any side above kMaxOutputSide.
    if (errno != 0 || value < 1 || value > kMaxOutputSide)
        return Status::InvalidArgument("bad output size " + Quoted(whole) + " (each side from 1 to " +
                                       std::to_string(kMaxOutputSide) + " pixels)");
    return static_cast<int>(value);
}

// A whole number from `low` to `high`, for the band options.
bool ParseCount(const std::string& text, long long low, long long high, long long* value) {
    // Refuses any sign, so leading zeros are the only oddity allowed ("007" gives 7). The 18-digit
    // cap keeps std::stoll from throwing: any 18 digits stay below 10^18, well under LLONG_MAX.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoll(text);
    return *value >= low && *value <= high;
}

// FIRST:END is half-open, so "100:200" selects rows 100 to 199. FIRST may be 0 but END starts at
// 1. A second colon lands in the END part ("1:2:3" gives "2:3") and fails the digit check.
Status ParseRows(const std::string& text, Options* o) {
    const size_t colon = text.find(':');
    long long first = 0, end = 0;
    if (colon == std::string::npos || !ParseCount(text.substr(0, colon), 0, kMaxOutputSide, &first) ||
        !ParseCount(text.substr(colon + 1), 1, kMaxOutputSide, &end))
        return Status::InvalidArgument("bad row range " + Quoted(text) +
                                       " (expected FIRST:END, rows FIRST to END - 1)");
    // "5:5" parses but holds no row, so it is refused here.
    if (first >= end)
        return Status::InvalidArgument("bad row range " + Quoted(text) +
                                       ": it holds no row (FIRST must be below END)");
    // Options are only changed once both numbers are good, so a failed --rows leaves rowsGiven
    // false.
    o->rowsGiven = true;
    o->firstRow = static_cast<int>(first);
    o->endRow = static_cast<int>(end);
    return Status::Ok();
}

// What the band options allow together.
Status CheckBandOptions(const Options& o) {
    // Comparing emptiness with != demands both tile options or neither, and COG tiles also need
    // --rows.
    if (o.cogTiles.empty() != o.cogLayout.empty() || (!o.cogTiles.empty() && !o.rowsGiven))
        return Status::InvalidArgument("--cog-tiles and --cog-layout go together, with --rows");
    // JPEG 2000 tiles also need --rows, and cannot be asked for together with COG tiles.
    if (!o.jp2Tiles.empty() && (!o.rowsGiven || !o.cogTiles.empty()))
        return Status::InvalidArgument("--jp2-tiles needs --rows, and no --cog-tiles");
    // A tile band writes into its folder, so it takes neither --into nor --output. The message
    // names whichever tile option was given.
    if (o.rowsGiven && (!o.cogTiles.empty() || !o.jp2Tiles.empty())) {
        if (!o.intoPath.empty() || !o.outputPath.empty())
            return Status::InvalidArgument(std::string(o.cogTiles.empty() ? "--jp2-tiles" : "--cog-tiles") +
                                           " excludes --into and --output");
    } else if (o.rowsGiven) {
        // A plain band writes raw rows, either in place (--into) or to a file given by -f raw with
        // -o.
        if (o.intoPath.empty() && (o.form != OutputForm::Raw || o.outputPath.empty()))
            return Status::InvalidArgument("--rows writes raw rows: give -f raw -o BAND.kqr, or --into FILE");
        if (!o.intoPath.empty() && !o.outputPath.empty())
            return Status::InvalidArgument("--into and --output exclude each other");
        // Only reached with --rows and no tile folders, so --external-bands is refused for a plain
        // band.
        if (o.externalBands)
            return Status::InvalidArgument("--external-bands composes whole mosaics, not --rows");
    } else if (!o.intoPath.empty() || o.progressLines) {
        return Status::InvalidArgument(std::string(o.intoPath.empty() ? "--progress-lines" : "--into") +
                                       " needs --rows");
    }
    // A non-empty --into or tile folder already implies --rows by the checks above, so --quicklook
    // effectively needs a band that writes somewhere.
    if (!o.quickLookPath.empty() && o.intoPath.empty() && o.cogTiles.empty() && o.jp2Tiles.empty())
        return Status::InvalidArgument("--quicklook needs --rows and --into (or --cog-tiles)");
    // A band adds its rows to its job's page; it has no page of its own.
    if (!o.htmlPath.empty() && o.rowsGiven)
        return Status::InvalidArgument("--html reports whole mosaics, not --rows");
    // The driver mode needs a mosaic to name and cannot be mixed with --report.
    if (o.externalBands && (o.outputPath.empty() || o.report))
        return Status::InvalidArgument("--external-bands needs --output and no --report");
    return Status::Ok();
}

// Matching is exact and case-sensitive: "TIFF" is unknown.
Result<OutputForm> ParseForm(const std::string& text) {
    if (text == "tiff") return OutputForm::EngineTiff;
    if (text == "raw") return OutputForm::Raw;
    if (text == "lindorra") return OutputForm::Lindorra;
    if (text == "ostrevo") return OutputForm::Ostrevo;
    if (text == "cog") return OutputForm::Cog;
    return Status::InvalidArgument("unknown output form " + Quoted(text) +
                                   " (tiff, raw, lindorra, ostrevo or cog)");
}

// A whole argument that is a finite decimal number, read without the locale.
std::optional<double> WholeNumber(const std::string& text) {
    // `used` counts the characters ParseDecimal consumed. An argument is refused if it is only
    // partly a number ("1.5m"), empty, infinite or NaN, or holds whitespace anywhere (" 1.5").
    size_t used = 0;
    const double value = ParseDecimal(text, &used);
    if (text.empty() || used != text.size() || !std::isfinite(value) ||
        text.find_first_of(" \t\n") != std::string::npos)
        return std::nullopt;
    return value;
}

// The numbers after an option, as many as `count`; the next `count`
// arguments must all be numbers.
Result<std::vector<double>> Numbers(const std::vector<std::string>& args, size_t* i, size_t count,
                                    const std::string& usage) {
    // Advances *i past each number it takes, so the caller's loop resumes after them. On failure
    // the error is returned and *i is left where it got to.
    std::vector<double> values;
    for (size_t k = 0; k < count; ++k) {
        // For "--te 1 2 3" at the end of the line, the fourth pass finds no argument and reports
        // "needs 4 numbers".
        if (*i + 1 >= args.size())
            return Status::InvalidArgument(
                usage + " needs " +
                (count == 1 ? std::string("a number") : std::to_string(count) + " numbers"));
        const std::optional<double> v = WholeNumber(args[*i + 1]);
        if (!v) return Status::InvalidArgument(usage + ": '" + args[*i + 1] + "' is not a number");
        values.push_back(*v);
        ++*i;
    }
    return values;
}

// The converters derive their output name from the raw row file's name, so
// the name the user asks for must be the one they will produce (ostrevo's
// image is renamed afterwards). Every form refuses a name that promises
// another format than the one written.
Status CheckOutputName(const Options& o) {
    // No output is fine here; Finish decides whether anything else was asked for.
    if (o.outputPath.empty()) return Status::Ok();
    const std::string base = BaseName(o.outputPath);
    if (base.empty()) return Status::InvalidArgument("the output " + Quoted(o.outputPath) + " names no file");
    bool suits = false;
    const char* needed = "";
    switch (o.form) {
        case OutputForm::EngineTiff:
            // TIFF and COG names are matched ignoring case; the converter forms below are matched
            // exactly, lowercase.
            suits = EndsWithIgnoringCase(base, ".tif") || EndsWithIgnoringCase(base, ".tiff");
            needed = ".tif or .tiff";
            break;
        case OutputForm::Raw:
            suits = EndsWith(base, ".kqr");
            needed = ".kqr";
            break;
        case OutputForm::Lindorra:
            // Lindorra takes only ".tif", the name ConverterProductFor gives its product.
            suits = EndsWith(base, ".tif");
            needed = ".tif";
            break;
        case OutputForm::Ostrevo:
            // ".jp2" is accepted although ConverterProductFor names an ".ecw"; the renaming noted
            // above covers it.
            suits = EndsWith(base, ".ecw") || EndsWith(base, ".jp2");
            needed = ".ecw or .jp2";
            break;
        case OutputForm::Cog:
            suits = EndsWithIgnoringCase(base, ".tif") || EndsWithIgnoringCase(base, ".tiff");
            needed = ".tif or .tiff";
            break;
    }
    if (!suits)
        return Status::InvalidArgument("with this output form the output name must end in " +
                                       std::string(needed) + ": " + Quoted(o.outputPath));
    // These three forms write a raw row file under RawPathFor's name. For "map.v1.tif" with
    // lindorra, that is "map.v1.kqr".
    if (o.form == OutputForm::Raw || o.form == OutputForm::Lindorra || o.form == OutputForm::Ostrevo) {
        const std::string raw = BaseName(RawPathFor(o));
        // The converters cut at the first ".kqr" or replace every one, so the
        // extension must be the only occurrence; the parameter file holds at
        // most 258 characters of path.
        if (raw.find(".kqr") != raw.size() - 4)
            return Status::InvalidArgument("the output name must not contain '.kqr' before its extension: " +
                                           Quoted(o.outputPath));
        // The cap is on the raw file's base name.
        if (raw.size() > 258) return Status::InvalidArgument("the output name is too long for a converter");
    }
    return Status::Ok();
}

}  // namespace

// Expects an output path whose extension CheckOutputName has accepted. A raw output is its own row
// file. Any other form loses 5 characters for ".tiff" (in any case) and 4 otherwise (".tif",
// ".ecw", ".jp2"). So "out/m.TIFF" gives "out/m.kqr" and "m.jp2" gives "m.kqr".
std::string RawPathFor(const Options& options) {
    if (options.form == OutputForm::Raw) return options.outputPath;
    const size_t extension = EndsWithIgnoringCase(options.outputPath, ".tiff") ? 5 : 4;
    return options.outputPath.substr(0, options.outputPath.size() - extension) + ".kqr";
}

// Swaps the raw name's ".kqr" for the converter's product extension: ".tif" for lindorra and
// ".ecw" for any other form. So "m.jp2" with ostrevo gives "m.ecw", which is then renamed to the
// asked name.
std::string ConverterProductFor(const Options& options) {
    const std::string raw = RawPathFor(options);
    return raw.substr(0, raw.size() - 4) + (options.form == OutputForm::Lindorra ? ".tif" : ".ecw");
}

// QUILVANE_VERSION is not defined in this file; it is appended to a std::string, so it must be a C
// string.
std::string VersionText() { return std::string("quilvane-mosaic ") + QUILVANE_VERSION + "\n"; }

// One literal built by adjacent string concatenation. Its option list mirrors TakesValue,
// ApplyFlag and ApplyGridOption, and its exit codes must stay in step with the caller.
std::string UsageText() {
    return "usage: quilvane-mosaic [options] -o OUT SOURCE...\n"
           "       quilvane-mosaic [options] OUTPUT_TABLE SOURCE...\n"
           "\n"
           "Composes one mosaic from source images. Later sources win where they overlap,\n"
           "but for a sheet's nodata pixels; pixels no source covers are 255 (or\n"
           "--dstnodata). A SOURCE is a georeferenced TIFF (GeoTIFF\n"
           "tags, or a world file beside it), or a control-point table. When the first\n"
           "argument is a TIFF, the output grid is the sources' union at the first\n"
           "source's pixel size (or --tr, --te, --tap); when it is a table, the output\n"
           "raster is that table's. Tables and TIFFs are told apart by content.\n"
           "\n"
           "Tables: text files; every line holding \"Label\" is one control point, its map\n"
           "position in metres, then its pixel position (column,row), e.g.\n"
           "  Label1 (500000.0,4100000.0) (0,0)\n"
           "At least three points, not all on one line. A table beside a TIFF (sheet-7.txt\n"
           "for sheet-7.tif) places it instead of its georeferencing.\n"
           "Pixels: positions are pixel corners, (0, 0) the top-left corner of the top-left\n"
           "pixel, as in GDAL; output pixel (c, r) takes the source pixel that contains\n"
           "output position (c, r). The world file beside the mosaic gives the\n"
           "centre of the top-left pixel, position (0.5, 0.5); the .aux.xml holds GDAL's\n"
           "geotransform, which gives its top-left corner, position (0, 0).\n"
           "Source images: a table's image is its name less the last four characters +\n"
           "\".tif\", in the table's folder (sheet-7.txt -> sheet-7.tif); 8-bit grey or\n"
           "RGB (YCbCr JPEG read as RGB), all alike, in one CRS.\n"
           "\n"
           "  -o, --output PATH       the mosaic to write (leave out for --report/--dump only)\n"
           "  -f, --form FORM         tiff     the engine writes a TIFF (default; .tif, .tiff)\n"
           "                          raw      a raw row file PATH (.kqr) with inparam.txt\n"
           "                          lindorra raw row file converted to the TIFF PATH (.tif)\n"
           "                          ostrevo  raw row file compressed to PATH (.ecw or .jp2):\n"
           "                                   JPEG 2000, lossy 10:1, whatever the extension\n"
           "                          cog      raw row file to a Cloud Optimized GeoTIFF PATH\n"
           "                                   (.tif, .tiff) by GDAL: tiled, DEFLATE, overviews\n"
           "      --tr XRES [YRES]    output pixel size in map units (no output table;\n"
           "                          default: the first source's, fitted to --te)\n"
           "      --te XMIN YMIN XMAX YMAX  output extent in map units (no output table)\n"
           "      --tap               extent snapped to multiples of the pixel size\n"
           "      --write-tables DIR  keep the tables written for the sources and the output\n"
           "      --overviews         external overviews (.ovr) beside a TIFF mosaic\n"
           "      --co NAME=VALUE     with -f cog: a creation option of GDAL's COG driver;\n"
           "                          COMPRESS, LEVEL, PREDICTOR, BLOCKSIZE, RESAMPLING\n"
           "                          (NEAREST or AVERAGE), OVERVIEWS=NONE and BIGTIFF are made\n"
           "                          in the bands, any other makes GDAL write it after them\n"
           "  -s, --size WxH|auto     with an output table: output size in pixels; auto\n"
           "                          (default) covers every source footprint, from column\n"
           "                          and row 0\n"
           "      --fast              with -f ostrevo (or --jp2-tiles): the high-throughput\n"
           "                          block coder, many times faster; read by OpenJPEG 2.5 and\n"
           "                          GDAL/QGIS on it\n"
           "      --srcnodata V|none  a sheet's pixels of value V (one for every sample, or one\n"
           "                          per sample: \"0 0 0\") let the sheets below show;\n"
           "                          default: each sheet's own nodata value (GDAL's);\n"
           "                          none composes every pixel\n"
           "      --dstnodata V       pixels no sheet covers take V instead of 255, and the\n"
           "                          mosaic declares V as its nodata (.aux.xml, COG; not\n"
           "                          with -f ostrevo, whose compression is lossy)\n"
           "      --insert-runs       fill rows of rectified sources with runs of source\n"
           "                          pixels instead of mapping every pixel, where a run\n"
           "                          gives the same pixels (sources of the output's\n"
           "                          pixel size)\n"
           "      --converter-dir DIR where lindorra and ostrevo are (default: beside this program)\n"
           "      --report            print every table's control points, residuals and images\n"
           "      --html REPORT.html  write one self-contained page of the job: a quick-look of\n"
           "                          the mosaic, the sheets' footprints and overlaps,\n"
           "                          residuals, what needs attention, and the run; also when\n"
           "                          the job fails (then without the quick-look)\n"
           "      --dump FILE         write every table's coefficients to FILE\n"
           "  -j, --jobs N            compose in N processes, as bands of rows (default: the\n"
           "                          number of cores; small mosaics take one process)\n"
           "      --band-rows R       rows per band with --jobs (default: chosen from N; with\n"
           "                          -f cog or -f ostrevo, rounded to whole rows of tiles)\n"
           "      --rows FIRST:END    compose only rows FIRST to END - 1 of the full output\n"
           "                          (same tables, size and sources) into -f raw -o BAND.kqr\n"
           "      --into FILE         with --rows: write the band in place into FILE, which\n"
           "                          exists, row FIRST at the byte --offset gives\n"
           "      --offset BYTES      with --into: where row FIRST goes in FILE (default 0)\n"
           "      --progress-lines    with --rows: print rows done on standard output\n"
           "      --cog-tiles DIR     with --rows and --cog-layout LAYOUT: write the band's COG\n"
           "                          tiles and overview rows into DIR (a -f cog job's bands)\n"
           "      --jp2-tiles DIR     with --rows: code the band's tiles as a JPEG 2000 code\n"
           "                          stream into DIR (a -f ostrevo job's bands)\n"
           "      --coder-threads N   with --jp2-tiles: threads of the coder's own (default 0)\n"
           "      --quicklook FILE    with --into: write the band's rows of its job's quick-look\n"
           "                          into FILE, which exists\n"
           "      --external-bands    let a driver run the bands: each band's command line\n"
           "                          goes to standard output, results come on standard input\n"
           "      --sources-from LIST the sources (tables or TIFFs) from the file LIST, one\n"
           "                          path per line, after any on the command line; '-'\n"
           "                          reads standard input; empty lines and lines starting\n"
           "                          with # are skipped\n"
           "  -q, --quiet             no progress and no summary (warnings still show)\n"
           "  -h, --help              this text\n"
           "      --version           the program's version\n"
           "\n"
           "Exit codes: 0 success, 1 failure, 2 usage error.\n";
}

namespace {

// What the options leave for after the loop over the arguments.
struct Pending {
    // Non-option arguments in command-line order, later followed by any listed sources. The first
    // becomes the output table (or first TIFF) in Finish.
    std::vector<std::string> positional;
    // The size is kept as text and parsed by ApplySize only in Finish, after the loop.
    bool sizeGiven = false;
    std::string sizeText;
    // A path of "-" means standard input, as Finish's message shows.
    bool listGiven = false;
    std::string sourcesFrom;
};

// The options that take a value take the next argument.
bool TakesValue(const std::string& a) {
    // Lists every option whose next argument is its value. Each name here must be handled by
    // ApplyValueOption or ApplyBandOption; otherwise its value is consumed and dropped. --tr and
    // --te are absent because they take a varying count of numbers through ApplyGridOption.
    static const char* const kWithValue[] = {"-o",          "--output",
                                             "--form",      "-s",
                                             "--size",      "--converter-dir",
                                             "--dump",      "--write-tables",
                                             "--co",        "-j",
                                             "--jobs",      "--band-rows",
                                             "--rows",      "--into",
                                             "--offset",    "--sources-from",
                                             "--html",      "--quicklook",
                                             "--srcnodata", "--dstnodata",
                                             "--cog-tiles", "--cog-layout",
                                             "--jp2-tiles", "--coder-threads",
                                             "-f"};
    return std::find(std::begin(kWithValue), std::end(kWithValue), a) != std::end(kWithValue);
}

// An option without a value; false when `a` is none.
bool ApplyFlag(const std::string& a, Options* o) {
    // The chained conditionals pick the field to set; -q and --quiet share one. Any other word
    // yields nullptr and is left to the grid options.
    bool* flag = a == "--fast"                   ? &o->fast
                 : a == "--insert-runs"          ? &o->insertRuns
                 : a == "--report"               ? &o->report
                 : a == "--progress-lines"       ? &o->progressLines
                 : a == "--external-bands"       ? &o->externalBands
                 : (a == "-q" || a == "--quiet") ? &o->quiet
                 : a == "--tap"                  ? &o->targetAligned
                 : a == "--overviews"            ? &o->overviews
                                                 : nullptr;
    if (flag != nullptr) *flag = true;
    return flag != nullptr;
}

// The band options' values.
Status ApplyBandOption(const std::string& a, const std::string& value, Options* o) {
    // Reached as ApplyValueOption's last branch, so only names that TakesValue lists arrive here.
    // A name none of these branches matches returns Ok.
    long long number = 0;
    if (a == "-j" || a == "--jobs") {
        // Jobs range from 1 to 256.
        if (!ParseCount(value, 1, 256, &number))
            return Status::InvalidArgument("bad job count " + Quoted(value) + " (from 1 to 256)");
        o->jobs = static_cast<int>(number);
    } else if (a == "--band-rows") {
        if (!ParseCount(value, 1, kMaxOutputSide, &number))
            return Status::InvalidArgument("bad band height " + Quoted(value) + " (from 1 to " +
                                           std::to_string(kMaxOutputSide) + " rows)");
        o->bandRows = static_cast<int>(number);
    } else if (a == "--rows") {
        return ParseRows(value, o);
    } else if (a == "--into") {
        o->intoPath = value;
        // The field is set before the emptiness check. An empty value still stops parsing, because
        // the error is returned.
        if (o->intoPath.empty()) return Status::InvalidArgument("empty --into path");
    } else if (a == "--cog-tiles") {
        o->cogTiles = value;
        if (value.empty()) return Status::InvalidArgument("empty --cog-tiles folder");
    } else if (a == "--cog-layout") {
        // Unlike the other folders, an empty layout is not refused here; only its pairing with
        // --cog-tiles is checked later.
        o->cogLayout = value;
    } else if (a == "--jp2-tiles") {
        o->jp2Tiles = value;
        if (value.empty()) return Status::InvalidArgument("empty --jp2-tiles folder");
    } else if (a == "--coder-threads") {
        // Zero is allowed here, unlike --jobs.
        if (!ParseCount(value, 0, 256, &number))
            return Status::InvalidArgument("bad coder thread count " + Quoted(value) + " (from 0 to 256)");
        o->coderThreads = static_cast<int>(number);
    } else if (a == "--quicklook") {
        o->quickLookPath = value;
        if (value.empty()) return Status::InvalidArgument("empty --quicklook path");
    } else if (a == "--offset") {
        // The offset may be anything from 0 to 2^62 bytes.
        if (!ParseCount(value, 0, (1LL << 62), &number))
            return Status::InvalidArgument("bad byte offset " + Quoted(value));
        o->intoOffset = number;
    }
    return Status::Ok();
}

// --srcnodata none, or one sample value for every sample, or one per sample
// ("0 0 0"), as gdalwarp takes it.
Status ApplySrcNodata(const std::string& value, Options* o) {
    // Cleared first, so a repeated --srcnodata replaces the earlier values instead of adding to
    // them.
    o->srcNodata.clear();
    std::string lower = value;
    // Lowered so that "none", "None" and "NONE" all mean no nodata.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    o->srcNodataNone = lower == "none";
    if (o->srcNodataNone) return Status::Ok();
    // Split on whitespace, so "0 0 0" gives three values. "0,0,0" is refused, because a comma
    // fails the digit check.
    std::istringstream words(value);
    std::string word;
    while (words >> word) {
        long long v = 0;
        if (!ParseCount(word, 0, 255, &v))
            return Status::InvalidArgument(
                "--srcnodata takes none, or sample values from 0 to 255 (one, or "
                "one per sample), not " +
                Quoted(value));
        o->srcNodata.push_back(int(v));
    }
    // A value of only spaces yields no words and is refused here.
    if (o->srcNodata.empty()) return Status::InvalidArgument("--srcnodata needs a value, or none");
    return Status::Ok();
}

// An option with its value (the next argument).
Status ApplyValueOption(const std::string& a, const std::string& value, Options* o, Pending* pending) {
    // A repeated option overwrites the earlier value (with two -o, the last wins); only --co
    // accumulates.
    if (a == "-o" || a == "--output") {
        o->outputPath = value;
        if (o->outputPath.empty()) return Status::InvalidArgument("empty output path");
    } else if (a == "-f" || a == "--form") {
        const Result<OutputForm> form = ParseForm(value);
        if (!form.ok()) return form.status();
        o->form = *form;
    } else if (a == "-s" || a == "--size") {
        pending->sizeText = value;
        pending->sizeGiven = true;
    } else if (a == "--converter-dir") {
        o->converterDir = value;
    } else if (a == "--html") {
        o->htmlPath = value;
        if (value.empty()) return Status::InvalidArgument("empty path for --html");
    } else if (a == "--dump") {
        o->dumpPath = value;
        if (o->dumpPath.empty()) return Status::InvalidArgument("empty dump path");
    } else if (a == "--write-tables") {
        o->writeTablesDir = value;
        if (value.empty()) return Status::InvalidArgument("empty folder for --write-tables");
    } else if (a == "--co") {
        // For an empty value find gives npos, so front() is never reached on it. "=x" is refused;
        // "NAME=" with an empty value is accepted.
        if (value.find('=') == std::string::npos || value.front() == '=')
            return Status::InvalidArgument("--co takes NAME=VALUE, not " + Quoted(value));
        o->creationOptions.push_back(value);
    } else if (a == "--srcnodata") {
        return ApplySrcNodata(value, o);
    } else if (a == "--dstnodata") {
        long long v = 0;
        if (!ParseCount(value, 0, 255, &v))
            return Status::InvalidArgument("--dstnodata takes a sample value from 0 to 255, not " +
                                           Quoted(value));
        // A negative dstNodata is what later checks treat as "not given"; a parsed value is always
        // 0 to 255.
        o->dstNodata = int(v);
    } else if (a == "--sources-from") {
        pending->sourcesFrom = value;
        pending->listGiven = true;
        if (value.empty()) return Status::InvalidArgument("empty path for --sources-from");
    } else {
        return ApplyBandOption(a, value, o);
    }
    return Status::Ok();
}

// --tr XRES [YRES] and --te XMIN YMIN XMAX YMAX, which take their numbers
// from the arguments after them: how applying it went, or none when args[*i]
// is neither.
std::optional<Status> ApplyGridOption(const std::vector<std::string>& args, size_t* i, Options* o) {
    // The number after --tr is taken as YRES only if it parses as a number. "--tr 10 5 a.tif"
    // gives 10 by 5, and "--tr 10 a.tif" gives 10 by 10. A source whose name reads as a number
    // would be taken as YRES.
    const std::string& a = args[*i];
    if (a == "--tr") {
        // One size for square pixels, as in the shortest command, or two.
        Result<std::vector<double>> res = Numbers(args, i, 1, "--tr XRES [YRES]");
        if (!res.ok()) return res.status();
        o->xRes = o->yRes = res->front();
        if (*i + 1 < args.size())
            if (const std::optional<double> y = WholeNumber(args[*i + 1])) {
                o->yRes = *y;
                ++*i;
            }
        o->resolutionGiven = true;
        // The negated test refuses zero and negative sizes.
        if (!(o->xRes > 0 && o->yRes > 0))
            return Status::InvalidArgument("--tr: the pixel size must be greater than 0");
        return Status::Ok();
    }
    // Any other word yields nullopt, so ParseOptions can call it unknown or positional.
    if (a != "--te") return std::nullopt;
    Result<std::vector<double>> e = Numbers(args, i, 4, "--te XMIN YMIN XMAX YMAX");
    if (!e.ok()) return e.status();
    o->xMin = (*e)[0];
    o->yMin = (*e)[1];
    o->xMax = (*e)[2];
    o->yMax = (*e)[3];
    o->extentGiven = true;
    // "--te 0 0 0 10" fails here, because XMIN equals XMAX.
    if (!(o->xMin < o->xMax && o->yMin < o->yMax))
        return Status::InvalidArgument("--te: XMIN must be less than XMAX and YMIN less than YMAX");
    return Status::Ok();
}

// "auto" changes nothing, leaving autoSize and width/height as Options sets them. The split is at
// the first lowercase 'x': "100x200x3" fails on "200x3", and "1200X800" has no split point.
Status ApplySize(const std::string& text, Options* o) {
    if (text == "auto") return Status::Ok();
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return Status::InvalidArgument("bad output size " + Quoted(text) +
                                       " (expected WIDTHxHEIGHT or auto)");
    const Result<int> width = ParseSide(text.substr(0, x), text);
    if (!width.ok()) return width.status();
    const Result<int> height = ParseSide(text.substr(x + 1), text);
    if (!height.ok()) return height.status();
    o->width = *width;
    o->height = *height;
    // Cleared only once both sides are good.
    o->autoSize = false;
    return Status::Ok();
}

// What the options ask together, once all are read.
Status CheckTogether(const Options& o) {
    // --fast is accepted for an ostrevo job or for a JPEG 2000 band.
    if (o.fast && o.form != OutputForm::Ostrevo && o.jp2Tiles.empty())
        return Status::InvalidArgument("--fast needs -f ostrevo");
    if (!o.creationOptions.empty() && o.form != OutputForm::Cog)
        return Status::InvalidArgument("--co needs -f cog");
    // A COG has its overviews inside; ostrevo's wavelet image has its own.
    if (o.overviews && o.form != OutputForm::EngineTiff && o.form != OutputForm::Lindorra)
        return Status::InvalidArgument(
            "--overviews needs a TIFF mosaic (-f tiff or lindorra); -f cog has them inside");
    // --overviews also needs an actual mosaic file to put the .ovr beside.
    if (o.overviews && o.outputPath.empty()) return Status::InvalidArgument("--overviews needs --output");
    // Lossy wavelet coding moves samples off any value: a declared nodata
    // would mark holes where there are none and miss some that are.
    if (o.dstNodata >= 0 && o.form == OutputForm::Ostrevo)
        return Status::InvalidArgument(
            "--dstnodata needs a form that keeps every value (-f tiff, lindorra or cog): -f ostrevo's "
            "lossy compression does not");
    // The name checks use the form, so they run only after every -f has been read.
    const Status name = CheckOutputName(o);
    if (!name.ok()) return name;
    if (!o.htmlPath.empty() && !EndsWithIgnoringCase(BaseName(o.htmlPath), ".html") &&
        !EndsWithIgnoringCase(BaseName(o.htmlPath), ".htm"))
        return Status::InvalidArgument("the report's name must end in .html or .htm: " + Quoted(o.htmlPath));
    // The two paths are compared as text, so equal strings are caught.
    if (!o.htmlPath.empty() && o.htmlPath == o.dumpPath)
        return Status::InvalidArgument("--html and --dump name the same file " + Quoted(o.htmlPath));
    // The band rules come last, after the general combinations.
    return CheckBandOptions(o);
}

// The sources and the size, once all options are read.
Status Finish(Pending& pending, Options* o) {
    // The listed sources are read only now, so --sources-from may come anywhere among the options.
    if (pending.listGiven) {
        // The listed sources follow those on the command line.
        Result<std::vector<std::string>> listed = ReadSourceList(pending.sourcesFrom);
        if (!listed.ok()) return listed.status();
        // An empty list is an error even when the command line names sources.
        if (listed->empty())
            return Status::InvalidArgument("the source list " +
                                           (pending.sourcesFrom == "-" ? std::string("on standard input")
                                                                       : Quoted(pending.sourcesFrom)) +
                                           " names no sources");
        pending.positional.insert(pending.positional.end(), listed->begin(), listed->end());
    }
    // Whether the first argument is a table or a source is known only from
    // its content (ResolveInputs).
    if (pending.positional.empty()) return Status::InvalidArgument("no sources given");
    // A single positional leaves sourceTables empty; that is not refused here.
    o->outputTable = pending.positional.front();
    o->sourceTables.assign(pending.positional.begin() + 1, pending.positional.end());
    // This runs before the size is applied, so a bad size is reported only when there is something
    // to do.
    if (o->outputPath.empty() && o->intoPath.empty() && o->cogTiles.empty() && o->jp2Tiles.empty() &&
        !o->report && o->dumpPath.empty() && o->writeTablesDir.empty() && o->htmlPath.empty())
        return Status::InvalidArgument(
            "nothing to do: give --output, --report, --html, --dump or --write-tables");
    if (pending.sizeGiven) {
        const Status size = ApplySize(pending.sizeText, o);
        if (!size.ok()) return size;
    }
    return CheckTogether(*o);
}

}  // namespace

// One pass over the arguments. Each handler either consumes extra arguments by advancing i or
// leaves it alone; the loop's ++i then moves on.
Result<Options> ParseOptions(const std::vector<std::string>& args) {
    Options o;
    Pending pending;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help and version return at once, with the options read so far and none of the later
        // checks. Any arguments after them are ignored.
        if (a == "-h" || a == "--help" || a == "--version") {
            (a == "--version" ? o.version : o.help) = true;
            return o;
        }
        // Everything after "--" is positional, even words that start with a dash.
        if (a == "--") {
            pending.positional.insert(pending.positional.end(), args.begin() + static_cast<long>(i) + 1,
                                      args.end());
            break;
        }
        Status applied;
        if (TakesValue(a)) {
            if (i + 1 >= args.size()) return Status::InvalidArgument("option " + a + " needs a value");
            // ++i consumes the value, so it is never read as an option itself.
            applied = ApplyValueOption(a, args[++i], &o, &pending);
        } else if (!ApplyFlag(a, &o)) {
            // ApplyGridOption may advance i past the numbers it takes.
            std::optional<Status> grid = ApplyGridOption(args, &i, &o);
            if (grid) {
                applied = std::move(*grid);
            } else if (a.size() > 1 && a[0] == '-') {
                return Status::InvalidArgument("unknown option " + Quoted(a));
            } else {
                pending.positional.push_back(a);
            }
        }
        // Relies on a default-constructed Status being ok, since flags and positionals leave
        // `applied` untouched.
        if (!applied.ok()) return applied;
    }
    // Sources, size and every check across options happen only after the loop, so options may
    // appear in any order.
    const Status finished = Finish(pending, &o);
    if (!finished.ok()) return finished;
    return o;
}

}  // namespace quilvane::host
