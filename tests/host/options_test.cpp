// The command line parsed: every option, the grid options, the output names
// each form takes, and what is refused as a usage error.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "options.h"

namespace quilvane::test {
namespace {

using namespace quilvane::host;

TEST(Options, ParsesEveryOption) {
    // The first positional argument becomes the output table and each later one a source table;
    // options may follow the positionals, as here, or precede them, as in the grid test.
    const Options o = *ParseOptions({"out.txt", "a.txt", "b.txt", "-o", "m.ecw", "-f", "ostrevo", "-s",
                                     "640x480", "--insert-runs", "--converter-dir", "bin", "--report",
                                     "--dump", "d.txt", "-q", "--fast"});
    EXPECT_EQ(o.outputTable, "out.txt");
    EXPECT_EQ(o.sourceTables, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(o.outputPath, "m.ecw");
    EXPECT_EQ(o.form, OutputForm::Ostrevo);
    // An explicit WxH size such as 640x480 turns autoSize off and splits into width 640 and height
    // 480.
    EXPECT_FALSE(o.autoSize);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_TRUE(o.insertRuns && o.report && o.quiet && o.fast);
    EXPECT_EQ(o.converterDir, "bin");
    EXPECT_EQ(o.dumpPath, "d.txt");
    // RawPathFor swaps the output's extension for .kqr, so m.ecw gives m.kqr, while the
    // converter's product keeps the -o name m.ecw.
    EXPECT_EQ(RawPathFor(o), "m.kqr");
    EXPECT_EQ(ConverterProductFor(o), "m.ecw");
    // ostrevo names its image after the raw row file; the host renames it.
    const Options jp2 = *ParseOptions({"out.txt", "a.txt", "-f", "ostrevo", "-o", "dir/m.jp2"});
    // The directory part is kept and only the extension changes, so dir/m.jp2 yields dir/m.kqr and
    // dir/m.ecw.
    EXPECT_EQ(RawPathFor(jp2), "dir/m.kqr");
    EXPECT_EQ(ConverterProductFor(jp2), "dir/m.ecw");
    const Options tiff = *ParseOptions({"out.txt", "a.txt", "-f", "lindorra", "-o", "m.tif"});
    // For lindorra the converter's product is the -o name itself, extension unchanged.
    EXPECT_EQ(ConverterProductFor(tiff), "m.tif");
    // Without -f the form follows the output's extension whatever its case, so M.TIFF picks the
    // engine's TIFF.
    EXPECT_TRUE(ParseOptions({"out.txt", "a.txt", "-o", "M.TIFF"})->form == OutputForm::EngineTiff);

    // --output and --size are long spellings of -o and -s; the size auto sets autoSize, and --fast
    // stays off when not given.
    const Options defaults = *ParseOptions({"out.txt", "a.txt", "--output", "m.tif", "--size", "auto"});
    EXPECT_EQ(defaults.form, OutputForm::EngineTiff);
    EXPECT_TRUE(defaults.autoSize);
    EXPECT_FALSE(defaults.fast);
    // The fast coder belongs to ostrevo only.
    for (const char* form : {"tiff", "raw", "lindorra"}) {
        // Each form gets a name with a fitting extension, .kqr for raw and .tif for the others, so
        // that --fast alone causes the refusal.
        const std::string name = std::string("m.") + (form[0] == 'r' ? "kqr" : "tif");
        EXPECT_EQ(ParseOptions({"out.txt", "a.txt", "-o", name, "-f", form, "--fast"}).status().code(),
                  StatusCode::kInvalidArgument)
            << form;
    }
    // --help and --version parse without any table or output.
    EXPECT_TRUE(ParseOptions({"--help"})->help);
    EXPECT_TRUE(ParseOptions({"--version"})->version);
}

TEST(Options, RawFileNameStaysWithinTheParameterFileLimit) {
    // The accepted name, after its directory, is 254 characters plus .tif, one shorter than the
    // refused one; lindorra decides between them, while the engine form accepts both.
    const std::string longName(255, 'n');
    EXPECT_TRUE(
        ParseOptions({"o.txt", "a.txt", "-f", "lindorra", "-o", "dir/" + longName.substr(1) + ".tif"}).ok());
    EXPECT_EQ(ParseOptions({"o.txt", "a.txt", "-f", "lindorra", "-o", longName + ".tif"}).status().code(),
              StatusCode::kInvalidArgument);
    // The engine writes any name it is given.
    EXPECT_TRUE(ParseOptions({"o.txt", "a.txt", "-o", longName + ".tif"}).ok());
}

TEST(Options, GridAndOutputOptions) {
    // A single --tr value sets both the X and Y resolution.
    const host::Options o = *host::ParseOptions({"--tr", "0.5", "--tap", "-o", "m.tif", "a.tif", "b.tif"});
    EXPECT_TRUE(o.resolutionGiven && o.targetAligned);
    EXPECT_EQ(o.xRes, 0.5);
    EXPECT_EQ(o.yRes, 0.5);
    EXPECT_EQ(o.outputTable, "a.tif");  // a table or the first source: its content decides
    // --tr takes a second number as YRES when one follows, and --te takes four in the order XMIN
    // YMIN XMAX YMAX.
    const host::Options two = *host::ParseOptions({"--tr", "2", "3", "--te", "1", "2", "30", "40", "-f",
                                                   "cog", "--co", "BLOCKSIZE=256", "-o", "m.tiff", "a.tif"});
    EXPECT_EQ(two.xRes, 2);
    EXPECT_EQ(two.yRes, 3);
    EXPECT_TRUE(two.extentGiven);
    EXPECT_EQ(std::vector<double>({two.xMin, two.yMin, two.xMax, two.yMax}),
              std::vector<double>({1, 2, 30, 40}));
    EXPECT_EQ(two.form, host::OutputForm::Cog);
    EXPECT_EQ(two.creationOptions, std::vector<std::string>{"BLOCKSIZE=256"});
    // A cog output also gets its raw name by swapping the extension, m.tiff to m.kqr.
    EXPECT_EQ(host::RawPathFor(two), "m.kqr");
    // --write-tables with one source and no -o parses, so it counts as something to do, unlike a
    // lone source.
    const host::Options kept = *host::ParseOptions({"--write-tables", "tables", "a.tif"});
    EXPECT_EQ(kept.writeTablesDir, "tables");

    // Each case pairs arguments with a fragment the error message must contain; a following option
    // or a missing value is not read as a --tr number, and 1e999, which overflows a double, is
    // refused as not a number.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--tr", "0", "-o", "m.tif", "a.tif"}, "--tr: the pixel size must be greater than 0"},
        {{"--tr", "-o", "m.tif", "a.tif"}, "--tr XRES [YRES]: '-o' is not a number"},
        {{"-o", "m.tif", "a.tif", "--tr"}, "--tr XRES [YRES] needs a number"},
        {{"--te", "5", "0", "5", "10", "-o", "m.tif", "a.tif"}, "--te: XMIN must be less than XMAX"},
        {{"--te", "0", "0", "1e999", "10", "-o", "m.tif", "a.tif"}, "'1e999' is not a number"},
        {{"--co", "TILED", "-f", "cog", "-o", "m.tif", "a.tif"}, "--co takes NAME=VALUE, not 'TILED'"},
        {{"--co", "A=B", "-o", "m.tif", "a.tif"}, "--co needs -f cog"},
        {{"--overviews", "-f", "cog", "-o", "m.tif", "a.tif"}, "--overviews needs a TIFF mosaic"},
        {{"--overviews", "-f", "ostrevo", "-o", "m.ecw", "a.tif"}, "--overviews needs a TIFF mosaic"},
        {{"-f", "cog", "-o", "m.jp2", "a.tif"}, "must end in .tif or .tiff"},
        {{"a.tif"}, "nothing to do"},
    };
    for (const auto& [args, message] : refused) {
        const Result<host::Options> r = host::ParseOptions(args);
        // ASSERT_FALSE ends the whole test at the first wrongly accepted case, before status()
        // would be read from a result holding options.
        ASSERT_FALSE(r.ok()) << message;
        EXPECT_EQ(r.status().code(), StatusCode::kInvalidArgument);
        EXPECT_NE(r.status().message().find(message), std::string::npos) << r.status().message();
    }
}

// Nodata as gdalwarp takes it: none, one value for every sample or one per
// sample, and one fill value; anything else is a usage error.
TEST(Options, Nodata) {
    // With no nodata options nothing is set; dstNodata -1 lies outside the 0 to 255 sample range,
    // so it marks no fill value.
    const host::Options byDefault = *host::ParseOptions({"-o", "m.tif", "a.tif"});
    EXPECT_FALSE(byDefault.srcNodataNone);
    EXPECT_TRUE(byDefault.srcNodata.empty());
    EXPECT_EQ(byDefault.dstNodata, -1);
    EXPECT_TRUE(host::ParseOptions({"--srcnodata", "None", "-o", "m.tif", "a.tif"})->srcNodataNone);
    const host::Options given =
        *host::ParseOptions({"--srcnodata", "0 10 255", "--dstnodata", "0", "-o", "m.tif", "a.tif"});
    EXPECT_EQ(given.srcNodata, (std::vector<int>{0, 10, 255}));
    EXPECT_EQ(given.dstNodata, 0);

    // Refused here: a value above 255, a negative one, commas, a blank value, a fraction, a
    // missing value, and a fill value with ostrevo.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--srcnodata", "256", "-o", "m.tif", "a.tif"},
         "--srcnodata takes none, or sample values from 0 to 255"},
        {{"--srcnodata", "-1", "-o", "m.tif", "a.tif"}, "not '-1'"},
        {{"--srcnodata", "0,0,0", "-o", "m.tif", "a.tif"}, "not '0,0,0'"},
        {{"--srcnodata", " ", "-o", "m.tif", "a.tif"}, "--srcnodata needs a value, or none"},
        {{"--dstnodata", "0.5", "-o", "m.tif", "a.tif"}, "--dstnodata takes a sample value from 0 to 255"},
        {{"-o", "m.tif", "a.tif", "--dstnodata"}, "option --dstnodata needs a value"},
        {{"--dstnodata", "0", "-f", "ostrevo", "-o", "m.jp2", "a.tif"},
         "--dstnodata needs a form that keeps every value"},
    };
    for (const auto& [args, message] : refused) {
        const Result<host::Options> r = host::ParseOptions(args);
        ASSERT_FALSE(r.ok()) << message;
        EXPECT_EQ(r.status().code(), StatusCode::kInvalidArgument);
        EXPECT_NE(r.status().message().find(message), std::string::npos) << r.status().message();
    }
}

// --html names a page of its own, for whole jobs; a band writes only its
// rows of its job's quick-look.
TEST(Options, ReportPage) {
    // --html with a source and no -o is accepted: the report page alone is enough work.
    const host::Options alone = *host::ParseOptions({"--html", "r.html", "a.tif"});
    EXPECT_EQ(alone.htmlPath, "r.html");  // the page alone is something to do
    // The report's extension is checked without regard to case, so R.HTM passes.
    EXPECT_TRUE(host::ParseOptions({"--html", "R.HTM", "-o", "m.tif", "a.tif"}).ok());
    // A band run names its rows with --rows and its raw file with --into, and only then may
    // --quicklook be given.
    const host::Options band = *host::ParseOptions(
        {"--rows", "0:10", "--into", "m.kqr", "--quicklook", "q.raw", "-s", "10x10", "o.txt", "a.txt"});
    EXPECT_EQ(band.quickLookPath, "q.raw");
    // The last case shows --quicklook is refused when --rows is given but --into is not.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--html", "r.txt", "-o", "m.tif", "a.tif"}, "the report's name must end in .html or .htm"},
        {{"--html", "", "a.tif"}, "empty path for --html"},
        {{"--html", "r.html", "--dump", "r.html", "a.tif"}, "--html and --dump name the same file 'r.html'"},
        {{"--html", "r.html", "--rows", "0:10", "-f", "raw", "-o", "b.kqr", "o.txt", "a.txt"},
         "--html reports whole mosaics, not --rows"},
        {{"--quicklook", "q.raw", "-o", "m.tif", "a.tif"}, "--quicklook needs --rows and --into"},
        {{"--rows", "0:10", "-f", "raw", "-o", "b.kqr", "--quicklook", "q.raw", "o.txt", "a.txt"},
         "--quicklook needs --rows and --into"},
    };
    for (const auto& [args, message] : refused) {
        const Result<host::Options> r = host::ParseOptions(args);
        ASSERT_FALSE(r.ok()) << message;
        EXPECT_EQ(r.status().code(), StatusCode::kInvalidArgument);
        EXPECT_NE(r.status().message().find(message), std::string::npos) << r.status().message();
    }
}

}  // namespace
}  // namespace quilvane::test
