#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "paths.h"

namespace quilvane::host {
namespace {

// One side of an output size; a sanity bound keeps a typo from asking for a
// multi-terabyte raster.
constexpr long kMaxSide = 1000000;

Result<int> ParseSide(const std::string& text, const std::string& whole) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return Status::InvalidArgument("bad output size '" + whole + "' (expected WIDTHxHEIGHT or auto)");
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || value < 1 || value > kMaxSide)
        return Status::InvalidArgument("bad output size '" + whole + "' (each side from 1 to " +
                                       std::to_string(kMaxSide) + " pixels)");
    return static_cast<int>(value);
}

Result<OutputForm> ParseForm(const std::string& text) {
    if (text == "tiff") return OutputForm::EngineTiff;
    if (text == "raw") return OutputForm::Raw;
    if (text == "lindorra") return OutputForm::Lindorra;
    if (text == "ostrevo") return OutputForm::Ostrevo;
    return Status::InvalidArgument("unknown output form '" + text + "' (tiff, raw, lindorra or ostrevo)");
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

// The converters derive their output name from the raw row file's name, so
// the name the user asks for must be the one they will produce (ostrevo's
// image is renamed afterwards). Every form refuses a name that promises
// another format than the one written.
Status CheckOutputName(const Options& o) {
    if (o.outputPath.empty()) return Status::Ok();
    const std::string base = BaseName(o.outputPath);
    if (base.empty()) return Status::InvalidArgument("the output '" + o.outputPath + "' names no file");
    bool suits = false;
    const char* needed = "";
    switch (o.form) {
        case OutputForm::EngineTiff:
            suits = EndsWithIgnoringCase(base, ".tif") || EndsWithIgnoringCase(base, ".tiff");
            needed = ".tif or .tiff";
            break;
        case OutputForm::Raw:
            suits = EndsWith(base, ".kqr");
            needed = ".kqr";
            break;
        case OutputForm::Lindorra:
            suits = EndsWith(base, ".tif");
            needed = ".tif";
            break;
        case OutputForm::Ostrevo:
            suits = EndsWith(base, ".ecw") || EndsWith(base, ".jp2");
            needed = ".ecw or .jp2";
            break;
    }
    if (!suits)
        return Status::InvalidArgument("with this output form the output name must end in " +
                                       std::string(needed) + ": '" + o.outputPath + "'");
    if (o.form != OutputForm::EngineTiff) {
        const std::string raw = BaseName(RawPathFor(o));
        // The converters cut at the first ".kqr" or replace every one, so the
        // extension must be the only occurrence; the parameter file holds at
        // most 258 characters of path.
        if (raw.find(".kqr") != raw.size() - 4)
            return Status::InvalidArgument("the output name must not contain '.kqr' before its extension: '" +
                                           o.outputPath + "'");
        if (raw.size() > 258) return Status::InvalidArgument("the output name is too long for a converter");
    }
    return Status::Ok();
}

}  // namespace

std::string RawPathFor(const Options& options) {
    if (options.form == OutputForm::Raw) return options.outputPath;
    return options.outputPath.substr(0, options.outputPath.size() - 4) + ".kqr";
}

std::string ConverterProductFor(const Options& options) {
    const std::string raw = RawPathFor(options);
    return raw.substr(0, raw.size() - 4) + (options.form == OutputForm::Lindorra ? ".tif" : ".ecw");
}

std::string VersionText() { return std::string("quilvane-mosaic ") + QUILVANE_VERSION + "\n"; }

std::string UsageText() {
    return "usage: quilvane-mosaic [options] OUTPUT_TABLE SOURCE_TABLE...\n"
           "\n"
           "Composes one mosaic from source TIFFs onto the raster of OUTPUT_TABLE. Later\n"
           "sources win where they overlap; pixels no source covers are 255.\n"
           "\n"
           "Tables: text files; every line holding \"Label\" is one control point, its map\n"
           "position in metres, then its pixel position (column,row), e.g.\n"
           "  Label1 (500000.0,4100000.0) (0,0)\n"
           "At least three points, not all on one line.\n"
           "Pixels: source pixel (i, j) spans pixel positions i to i+1 and j to j+1 (its\n"
           "top-left corner is position (i, j)); output pixel (c, r) takes the source pixel\n"
           "found at output position (c, r), so the world file written beside the mosaic\n"
           "puts position (0, 0) at the centre of the top-left pixel.\n"
           "Source images: each table's name less its last four characters + \".tif\", in\n"
           "the table's folder (sheet-7.txt -> sheet-7.tif); 8-bit grey or RGB, all alike.\n"
           "\n"
           "  -o, --output PATH       the mosaic to write (leave out for --report/--dump only)\n"
           "  -f, --form FORM         tiff     the engine writes a TIFF (default; .tif, .tiff)\n"
           "                          raw      a raw row file PATH (.kqr) with inparam.txt\n"
           "                          lindorra raw row file converted to the TIFF PATH (.tif)\n"
           "                          ostrevo  raw row file compressed to PATH (.ecw or .jp2):\n"
           "                                   JPEG 2000, lossy 10:1, whatever the extension\n"
           "  -s, --size WxH|auto     output size in pixels; auto (default) covers every\n"
           "                          source footprint, from column and row 0\n"
           "      --fast              with -f ostrevo: the high-throughput block coder, many\n"
           "                          times faster; read by OpenJPEG 2.5 and GDAL/QGIS on it\n"
           "      --insert-runs       fill rows of rectified sources with runs of source\n"
           "                          pixels instead of mapping every pixel\n"
           "      --converter-dir DIR where lindorra and ostrevo are (default: beside this program)\n"
           "      --report            print every table's control points, residuals and images\n"
           "      --dump FILE         write every table's coefficients to FILE\n"
           "  -q, --quiet             no progress and no summary (warnings still show)\n"
           "  -h, --help              this text\n"
           "      --version           the program's version\n"
           "\n"
           "Exit codes: 0 success, 1 failure, 2 usage error.\n";
}

Result<Options> ParseOptions(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    bool sizeGiven = false;
    std::string sizeText;
    // The options that take a value take the next argument.
    const std::vector<std::string> withValue{"-o",     "--output",        "-f",    "--form", "-s",
                                             "--size", "--converter-dir", "--dump"};
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        if (std::find(withValue.begin(), withValue.end(), a) != withValue.end()) {
            if (i + 1 >= args.size()) return Status::InvalidArgument("option " + a + " needs a value");
            value = args[++i];
        }
        if (a == "-h" || a == "--help") {
            o.help = true;
            return o;
        } else if (a == "--version") {
            o.version = true;
            return o;
        } else if (a == "-o" || a == "--output") {
            o.outputPath = value;
            if (o.outputPath.empty()) return Status::InvalidArgument("empty output path");
        } else if (a == "-f" || a == "--form") {
            const Result<OutputForm> form = ParseForm(value);
            if (!form.ok()) return form.status();
            o.form = *form;
        } else if (a == "-s" || a == "--size") {
            sizeText = value;
            sizeGiven = true;
        } else if (a == "--fast") {
            o.fast = true;
        } else if (a == "--insert-runs") {
            o.insertRuns = true;
        } else if (a == "--converter-dir") {
            o.converterDir = value;
        } else if (a == "--report") {
            o.report = true;
        } else if (a == "--dump") {
            o.dumpPath = value;
            if (o.dumpPath.empty()) return Status::InvalidArgument("empty dump path");
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else if (a == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return Status::InvalidArgument("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty()) return Status::InvalidArgument("no output table given");
    o.outputTable = positional.front();
    o.sourceTables.assign(positional.begin() + 1, positional.end());
    if (o.sourceTables.empty()) return Status::InvalidArgument("no source tables given");
    if (o.outputPath.empty() && !o.report && o.dumpPath.empty())
        return Status::InvalidArgument("nothing to do: give --output, --report or --dump");
    if (sizeGiven && sizeText != "auto") {
        const size_t x = sizeText.find('x');
        if (x == std::string::npos)
            return Status::InvalidArgument("bad output size '" + sizeText +
                                           "' (expected WIDTHxHEIGHT or auto)");
        const Result<int> width = ParseSide(sizeText.substr(0, x), sizeText);
        if (!width.ok()) return width.status();
        const Result<int> height = ParseSide(sizeText.substr(x + 1), sizeText);
        if (!height.ok()) return height.status();
        o.width = *width;
        o.height = *height;
        o.autoSize = false;
    }
    if (o.fast && o.form != OutputForm::Ostrevo) return Status::InvalidArgument("--fast needs -f ostrevo");
    const Status name = CheckOutputName(o);
    if (!name.ok()) return name;
    return o;
}

}  // namespace quilvane::host
