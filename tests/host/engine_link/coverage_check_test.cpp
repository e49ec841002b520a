// What quilvane-mosaic says about sources the output raster crops or misses,
// and about palette sources, on small sheets placed by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "pnm_image.h"

namespace quilvane::test {
namespace {

// 1 m pixels, north up, raster position (0, 0) at (1000, 2000).
const char kOutputTable[] =
    "Output\nLabel1 (1000,2000) (0,0)\nLabel2 (1100,2000) (100,0)\nLabel3 (1000,1900) (0,100)\n";
constexpr int kSheetWidth = 40, kSheetHeight = 20;

// A table placing a 40 x 20 sheet with its top-left corner at output
// position (x, y).
std::string SheetTable(double x, double y) {
    char text[256];
    std::snprintf(text, sizeof text, "Label1 (%g,%g) (0,0)\nLabel2 (%g,%g) (%d,0)\nLabel3 (%g,%g) (0,%d)\n",
                  1000 + x, 2000 - y, 1000 + x + kSheetWidth, 2000 - y, kSheetWidth, 1000 + x,
                  2000 - y - kSheetHeight, kSheetHeight);
    return text;
}

class Coverage : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<TempDir>();
        root_ = scratch_->Path();
        WriteFile(root_ + "/output.txt", kOutputTable);
    }
    void TearDown() override { scratch_.reset(); }

    // Writes sheet `name` (.txt and .tif) at (x, y); returns its table.
    std::string Sheet(const std::string& name, double x, double y, bool palette = false) {
        ImageSpec spec;
        spec.width = kSheetWidth;
        spec.height = kSheetHeight;
        spec.palette = palette;
        EXPECT_TRUE(WriteImage(root_ + "/" + name + ".tif", spec));
        WriteFile(root_ + "/" + name + ".txt", SheetTable(x, y));
        return root_ + "/" + name + ".txt";
    }

    std::unique_ptr<TempDir> scratch_;
    std::string root_;
};

std::string Percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
    return text;
}

TEST_F(Coverage, CroppedAndMissingSourcesAreNamed) {
    struct Placement {
        double x, y;
    };
    struct Case {
        const char* name;
        std::vector<Placement> sheets;
        const char* size;
        int code;
        // Expected warnings, '@' standing for the scratch directory; the
        // percentages are the rectangles' overlap worked out by hand.
        std::vector<std::string> warnings;
        const char* error;
    };
    const double sheetArea = kSheetWidth * kSheetHeight;
    const Case cases[] = {
        {"inside", {{10, 10}}, "100x50", 0, {}, nullptr},
        {"past the left edge",
         {{-4, 0}},
         "100x50",
         0,
         {Percent(4 * 20 / sheetArea) + " of source image '@/s0.tif' lies outside the 100 x 50 output raster "
                                        "(left of column 0)"},
         nullptr},
        {"past the right and bottom edges",
         {{80, 40}},
         "100x50",
         0,
         {Percent(1 - 20 * 10 / sheetArea) + " of source image '@/s0.tif' lies outside the 100 x 50 output "
                                             "raster (right of column 99, below row 49)"},
         nullptr},
        // The automatic size starts at column and row 0, wherever the sources are.
        {"output origin inside a source",
         {{-4, -5}},
         "auto",
         0,
         {Percent(1 - 36 * 15 / sheetArea) +
          " of source image '@/s0.tif' lies outside the 36 x 15 output raster "
          "(left of column 0, above row 0)"},
         nullptr},
        {"one source off the raster",
         {{10, 10}, {100, 0}},
         "100x50",
         0,
         {"source image '@/s1.tif' contributes nothing: it lies wholly outside the 100 x 50 output raster"},
         nullptr},
        {"no source on the raster",
         {{-40, 0}, {0, 50}},
         "100x50",
         1,
         {"source image '@/s0.tif' contributes nothing", "source image '@/s1.tif' contributes nothing"},
         "no source contributes to the 100 x 50 output raster"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<std::string> args{root_ + "/output.txt"};
        for (size_t i = 0; i < c.sheets.size(); ++i)
            args.push_back(Sheet("s" + std::to_string(i), c.sheets[i].x, c.sheets[i].y));
        args.insert(args.end(), {"-q", "-s", c.size, "-o", root_ + "/mosaic.tif"});
        const ChildResult r = RunProgram(QUILVANE_MOSAIC, args);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        std::string want;
        for (std::string w : c.warnings) {
            for (size_t at; (at = w.find('@')) != std::string::npos;) w.replace(at, 1, root_);
            EXPECT_NE(r.err.find("quilvane-mosaic: warning: " + w), std::string::npos) << w << "\n" << r.err;
        }
        size_t lines = 0;
        for (char ch : r.err) lines += ch == '\n';
        EXPECT_EQ(lines, c.warnings.size() + (c.error ? 1 : 0)) << r.err;
        if (c.error) {
            EXPECT_NE(r.err.find(std::string("quilvane-mosaic: error: ") + c.error), std::string::npos)
                << r.err;
            EXPECT_FALSE(Exists(root_ + "/mosaic.tif"));
            EXPECT_FALSE(Exists(root_ + "/mosaic.tfw"));
        }
    }
}

// Control points far off an affine: the engine's metres-to-raster fit reaches
// about three columns further left than the footprint drawn from the
// raster-to-metres fit. With the output ending just left of that footprint,
// the footprint's area says idle, the engine's mapping says otherwise, and
// the engine's word counts.
TEST_F(Coverage, ASourceTheEngineStillReachesIsNotCalledIdle) {
    ImageSpec spec;
    spec.width = 300;
    spec.height = 220;
    ASSERT_TRUE(WriteImage(root_ + "/skewed.tif", spec));
    WriteFile(root_ + "/skewed.txt",
              "Label1 (1240.5,1994.5) (70,-60)\nLabel2 (1540.5,1994.5) (300,-70)\n"
              "Label3 (1240.5,1774.5) (0,150)\nLabel4 (1540.5,1774.5) (230,220)\n"
              "Label5 (1390.5,1884.5) (157,110)\n");
    const ChildResult r = RunProgram(QUILVANE_MOSAIC, {root_ + "/output.txt", root_ + "/skewed.txt", "-q",
                                                       "-s", "178x300", "-o", root_ + "/mosaic.tif"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("contributes nothing"), std::string::npos) << r.err;
    const TiffImage got = ReadTiff(root_ + "/mosaic.tif");
    ASSERT_TRUE(got.readable);
    size_t taken = 0;
    for (uint8_t v : got.pixels) taken += v != 255;
    EXPECT_GT(taken, 0u);
}

// The engine composes a palette image's index values as grey; the host says
// that its colours are lost.
TEST_F(Coverage, PaletteSourceIsComposedAsIndexValuesWithAWarning) {
    const std::string table = Sheet("palette", 0, 0, true);
    const ChildResult r =
        RunProgram(QUILVANE_MOSAIC, {root_ + "/output.txt", table, "-q", "-o", root_ + "/mosaic.tif"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "quilvane-mosaic: warning: source image '" + root_ +
                         "/palette.tif' is a palette image: its colours are not applied, the mosaic takes "
                         "its index values as grey\n");
    const TiffImage got = ReadTiff(root_ + "/mosaic.tif");
    ASSERT_TRUE(got.readable);
    ASSERT_EQ(got.width, uint32_t(kSheetWidth));
    ASSERT_EQ(got.samples, 1);
    // The index, not the colour map's reversed grey.
    EXPECT_EQ(got.pixels[5 * kSheetWidth + 7], Pattern(7, 5, 0));
}

}  // namespace
}  // namespace quilvane::test
