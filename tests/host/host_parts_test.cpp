// The host's pure pieces: world-file naming and values, option parsing and
// coverage. Tables are read by the engine's own reader (tests/common).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/warnings.h"
#include "geo/world_file.h"
#include "geometry/coverage.h"
#include "options.h"

namespace quilvane::test {
namespace {

using namespace quilvane::host;

TEST(WorldFile, NameIsTheOneGdalLooksForFirst) {
    const std::pair<const char*, const char*> cases[] = {
        {"out/mosaic.tif", "out/mosaic.tfw"}, {"mosaic.tiff", "mosaic.tfw"},
        {"mosaic.ecw", "mosaic.eww"},         {"a.b/mosaic", "a.b/mosaic.wld"},
        {"MOSAIC.TIF", "MOSAIC.TFw"},         {"dir/.hidden", "dir/.hidden.wld"},
    };
    for (const auto& c : cases) EXPECT_EQ(WorldFilePath(c.first), c.second) << c.first;
}

TEST(WorldFile, ValuesReferToTheTopLeftPixelCentre) {
    // A sheared transform: a column moves X by 2 and Y by 0.5, a row moves X
    // by 0.25 and Y by -2. Raster position (0, 0) is the top-left pixel's
    // corner, (0.5, 0.5) its centre.
    Affine t;
    t.a1 = 1000;
    t.a2 = 2;
    t.a3 = 0.25;
    t.b1 = 5000;
    t.b2 = 0.5;
    t.b3 = -2;
    EXPECT_EQ(WorldFileText(t),
              "2.0000000000\n0.5000000000\n0.2500000000\n-2.0000000000\n"
              "1001.1250000000\n4999.2500000000\n");
}

TEST(Options, ParsesEveryOption) {
    const Options o = *ParseOptions({"out.txt", "a.txt", "b.txt", "-o", "m.ecw", "-f", "ostrevo", "-s",
                                     "640x480", "--insert-runs", "--converter-dir", "bin", "--report",
                                     "--dump", "d.txt", "-q", "--fast"});
    EXPECT_EQ(o.outputTable, "out.txt");
    EXPECT_EQ(o.sourceTables, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(o.outputPath, "m.ecw");
    EXPECT_EQ(o.form, OutputForm::Ostrevo);
    EXPECT_FALSE(o.autoSize);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_TRUE(o.insertRuns && o.report && o.quiet && o.fast);
    EXPECT_EQ(o.converterDir, "bin");
    EXPECT_EQ(o.dumpPath, "d.txt");
    EXPECT_EQ(RawPathFor(o), "m.kqr");
    EXPECT_EQ(ConverterProductFor(o), "m.ecw");
    // ostrevo names its image after the raw row file; the host renames it.
    const Options jp2 = *ParseOptions({"out.txt", "a.txt", "-f", "ostrevo", "-o", "dir/m.jp2"});
    EXPECT_EQ(RawPathFor(jp2), "dir/m.kqr");
    EXPECT_EQ(ConverterProductFor(jp2), "dir/m.ecw");
    const Options tiff = *ParseOptions({"out.txt", "a.txt", "-f", "lindorra", "-o", "m.tif"});
    EXPECT_EQ(ConverterProductFor(tiff), "m.tif");
    EXPECT_TRUE(ParseOptions({"out.txt", "a.txt", "-o", "M.TIFF"})->form == OutputForm::EngineTiff);

    const Options defaults = *ParseOptions({"out.txt", "a.txt", "--output", "m.tif", "--size", "auto"});
    EXPECT_EQ(defaults.form, OutputForm::EngineTiff);
    EXPECT_TRUE(defaults.autoSize);
    EXPECT_FALSE(defaults.fast);
    // The fast coder belongs to ostrevo only.
    for (const char* form : {"tiff", "raw", "lindorra"}) {
        const std::string name = std::string("m.") + (form[0] == 'r' ? "kqr" : "tif");
        EXPECT_EQ(ParseOptions({"out.txt", "a.txt", "-o", name, "-f", form, "--fast"}).status().code(),
                  StatusCode::kInvalidArgument)
            << form;
    }
    EXPECT_TRUE(ParseOptions({"--help"})->help);
    EXPECT_TRUE(ParseOptions({"--version"})->version);
}

TEST(Options, RawFileNameStaysWithinTheParameterFileLimit) {
    const std::string longName(255, 'n');
    EXPECT_TRUE(
        ParseOptions({"o.txt", "a.txt", "-f", "lindorra", "-o", "dir/" + longName.substr(1) + ".tif"}).ok());
    EXPECT_EQ(ParseOptions({"o.txt", "a.txt", "-f", "lindorra", "-o", longName + ".tif"}).status().code(),
              StatusCode::kInvalidArgument);
    // The engine writes any name it is given.
    EXPECT_TRUE(ParseOptions({"o.txt", "a.txt", "-o", longName + ".tif"}).ok());
}

// Footprints turned 45 degrees against a 100 x 100 output: the parts inside
// are triangles and squares whose areas are plain to see.
TEST(Coverage, TiltedFootprintsAreClippedByArea) {
    struct Case {
        const char* name;
        double cx, cy, radius;  // a square standing on a corner, centre and half diagonal
        double inside;
        bool left, right, above, below;
    };
    const Case cases[] = {
        {"inside", 50, 50, 10, 1.0, false, false, false, false},
        {"on the top-left corner", 0, 0, 10, 0.25, true, false, true, false},
        {"across the right edge", 100, 50, 10, 0.5, false, true, false, false},
        {"past the right edge", 111, 50, 10, 0.0, false, true, false, false},
        {"over the whole raster", 50, 50, 200, 100.0 * 100.0 / (2 * 200.0 * 200.0), true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Footprint f;
        const double x[4] = {c.cx, c.cx + c.radius, c.cx, c.cx - c.radius};
        const double y[4] = {c.cy - c.radius, c.cy, c.cy + c.radius, c.cy};
        for (int k = 0; k < 4; ++k) {
            f.x[k] = x[k];
            f.y[k] = y[k];
        }
        f.valid = true;
        const Coverage got = MeasureCoverage(f, 100, 100);
        EXPECT_NEAR(got.insideFraction, c.inside, 1e-12);
        EXPECT_EQ(got.None(), c.inside == 0);
        EXPECT_EQ(got.left, c.left);
        EXPECT_EQ(got.right, c.right);
        EXPECT_EQ(got.above, c.above);
        EXPECT_EQ(got.below, c.below);
    }
    Coverage corner;
    corner.insideFraction = 0.25;
    corner.left = corner.above = true;
    EXPECT_EQ(OutsideSides(corner, 100, 50), "left of column 0, above row 0");
    corner.left = corner.above = false;
    corner.right = corner.below = true;
    EXPECT_EQ(OutsideSides(corner, 100, 50), "right of column 99, below row 49");
}

// Band processes read the job's own tables and say the same warnings: the
// job says each once, and of a band's standard error only its warnings.
TEST(Warnings, EachIsSaidOnceAndABandAddsOnlyItsNewOnes) {
    testing::internal::CaptureStderr();
    host::Warn("table 't.txt', line 3: first");
    host::Warn("table 't.txt', line 3: first");
    host::RepeatWarnings(
        "quilvane-mosaic: warning: table 't.txt', line 3: first\n"
        "Wrote rows 0 to 9\n"
        "quilvane-mosaic: warning: source image 's.tif' could not be read again while composing (gone)\n"
        "quilvane-mosaic: error: not a warning\n"
        "quilvane-mosaic: warning: source image 's.tif' could not be read again while composing (gone)\n");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "quilvane-mosaic: warning: table 't.txt', line 3: first\n"
        "quilvane-mosaic: warning: source image 's.tif' could not be read again while composing (gone)\n");
}

}  // namespace
}  // namespace quilvane::test
