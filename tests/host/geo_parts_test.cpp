// The host's pieces for georeferenced sources: telling TIFFs from tables,
// tables written from a geotransform as the engine fits them back, the grid
// options, overview levels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine_link/engine_fits.h"
#include "geo/overviews.h"
#include "geometry/affine.h"
#include "geometry/generated_table.h"
#include "inputs/input_kind.h"
#include "inputs/side_files.h"
#include "options.h"
#include "quilvane/quilvane.h"
#include "support/temp_dir.h"

namespace quilvane::test {
namespace {

using host::Affine;

TEST(InputKind, TiffsAreToldFromTablesByTheirFirstBytes) {
    TempDir dir;
    const std::pair<std::string, bool> cases[] = {
        {std::string("II*\0", 4) + "rest", true},        // classic, little-endian
        {std::string("MM\0*", 4) + "rest", true},        // classic, big-endian
        {std::string("II+\0", 4) + "rest", true},        // BigTIFF
        {std::string("MM\0+", 4), true},                 // BigTIFF, big-endian, nothing more
        {"Label1 (500000.0,4100000.0) (0,0)\n", false},  // a table
        {"II*", false},                                  // too short
        {std::string("IM*\0", 4), false},                // mixed byte order
        {std::string("II\0*", 4), false},                // big-endian number after "II"
        {"", false},
    };
    int k = 0;
    for (const auto& [bytes, tiff] : cases) {
        const std::string path = dir.Write("f" + std::to_string(k++), bytes);
        EXPECT_EQ(host::LookAtArgument(path).tiff, tiff) << testing::PrintToString(bytes);
    }
}

// The first look opens an argument once: it tells a TIFF by its first bytes
// and reads anything else as a table, with the table reader's outcome; a
// file that cannot be read is no TIFF.
TEST(InputKind, OneLookTellsATiffAndReadsATable) {
    TempDir dir;
    const struct {
        const char* name;
        std::string path;
        bool tiff;
        StatusCode code;  // of the table's reading
        size_t points;
    } cases[] = {
        {"tiff", dir.Write("t.tif", std::string("II*\0", 4) + "rest"), true, StatusCode::kOk, 0},
        {"table", dir.Write("a.txt", "h\nLabel1 (1,2) (0,0)\r\nLabel2 (3,4) (5,6)\n"), false, StatusCode::kOk,
         2},
        {"short", dir.Write("s.txt", "II*"), false, StatusCode::kOk, 0},
        {"empty", dir.Write("e.txt", ""), false, StatusCode::kOk, 0},
        {"bad_line", dir.Write("b.txt", "Label1 (1 2) (0,0)\n"), false, StatusCode::kInvalidData, 0},
        {"missing", dir.File("missing"), false, StatusCode::kNotFound, 0},
        {"folder", dir.Path().string(), false, StatusCode::kIoError, 0},
    };
    for (const auto& c : cases) {
        const host::ArgumentLook look = host::LookAtArgument(c.path);
        EXPECT_EQ(look.tiff, c.tiff) << c.name;
        ASSERT_EQ(look.table.has_value(), !c.tiff) << c.name;
        if (c.tiff) continue;
        const Result<ControlPointTable>& read = *look.table;
        EXPECT_EQ(read.ok() ? StatusCode::kOk : read.status().code(), c.code) << c.name;
        if (read.ok()) {
            EXPECT_EQ(read->points.size(), c.points) << c.name;
        }
        const Result<ControlPointTable> alone = ReadControlPointFile(c.path);
        EXPECT_EQ(alone.status().message(), read.status().message()) << c.name;
    }
}

// A side file that may carry a CRS is found beside its image whether the
// folder is listed once (many sources) or each name is looked up (few); a
// name that is not one of the image's candidates sends nothing to GDAL.
TEST(SideFiles, ListingAndLookupsFindTheSameSideFiles) {
    const std::pair<const char*, bool> cases[] = {
        {"sheet 1.tab", true},     {"sheet 1.TAB", true},      {"sheet 1.tif.aux.xml", true},
        {"sheet 1.aux", true},     {"sheet 1.AUX", true},      {"sheet 1.tif.aux", true},
        {"sheet 1.tif.AUX", true}, {"sheet 1.Tab", false},     {"sheet 1.aux.xml", false},
        {"sheet 2.tab", false},    {"sheet 1.tif.xml", false}, {"sheet 1.txt", false},
    };
    for (const auto& [name, found] : cases) {
        TempDir dir;
        dir.Write(name, "");
        const std::vector<std::string> images{dir.File("sheet 1.tif"), dir.File("sheet 2.tif")};
        for (const size_t listFrom : {size_t(1), size_t(3)}) {
            SCOPED_TRACE(std::string(name) + (listFrom == 1 ? ", listed" : ", looked up"));
            host::SideFiles sideFiles(images, listFrom);
            EXPECT_EQ(sideFiles.MayExistBeside(images[0]), found);
            EXPECT_EQ(sideFiles.ListedFolders(), listFrom == 1 ? 1u : 0u);
            // The other sheet's answer comes from the same listing.
            EXPECT_EQ(sideFiles.MayExistBeside(images[1]), std::string(name) == "sheet 2.tab");
            EXPECT_EQ(sideFiles.ListedFolders(), listFrom == 1 ? 1u : 0u);
        }
    }
    // A folder that cannot be listed falls back to looking up each name.
    TempDir dir;
    const std::string gone = dir.File("gone/sheet.tif");
    host::SideFiles sideFiles({gone}, 1);
    EXPECT_FALSE(sideFiles.MayExistBeside(gone));
    EXPECT_EQ(sideFiles.ListedFolders(), 0u);
}

// The engine's fit of a written table gives back the geotransform to the
// last bits that matter: every corner of the raster maps to a whole pixel.
TEST(GeneratedTable, TheEnginesFitGivesBackTheGeotransform) {
    struct Case {
        const char* name;
        Affine t;
        uint32_t width, height;
    };
    const double c = std::cos(0.3), s = std::sin(0.3);
    const Case cases[] = {
        {"5 cm, UTM south", {300000.35, 0.05, 0, 7500000.15, 0, -0.05}, 10000, 10000},
        {"30 m", {600000, 30, 0, 5300010, 0, -30}, 7, 3},
        {"rotated", {500000, 0.5 * c, 0.5 * s, 4100000, 0.5 * s, -0.5 * c}, 40000, 30000},
        {"one pixel", {1e6 + 1.0 / 3, 1.0 / 7, 0, 2e6, 0, -1.0 / 7}, 1, 1},
    };
    TempDir dir;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string text =
            host::GeneratedTableText(k.t, k.width, k.height, "Label of a sheet\nsecond line");
        EXPECT_EQ(text.find('\n'), text.find("Label1") - 1) << "one first line, not a control point";
        const std::string table = dir.Write(std::string(k.name) + ".txt", text);
        TiffInit();
        const int index = TiffAddTable(table.c_str());
        ASSERT_EQ(index, 0);
        const Affine fitted = host::SourceRasterToMeters(index);
        Affine inverse;
        ASSERT_TRUE(fitted.Inverse(&inverse));
        TiffFree();
        for (const auto& corner :
             {std::pair<double, double>{0, 0}, {k.width, 0}, {0, k.height}, {k.width, k.height}}) {
            double x, y, u, v;
            k.t.Apply(corner.first, corner.second, &x, &y);
            inverse.Apply(x, y, &u, &v);
            EXPECT_NEAR(u, corner.first, 1e-7);
            EXPECT_NEAR(v, corner.second, 1e-7);
        }
    }
}

TEST(Options, GridAndOutputOptions) {
    const host::Options o = *host::ParseOptions({"--tr", "0.5", "--tap", "-o", "m.tif", "a.tif", "b.tif"});
    EXPECT_TRUE(o.resolutionGiven && o.targetAligned);
    EXPECT_EQ(o.xRes, 0.5);
    EXPECT_EQ(o.yRes, 0.5);
    EXPECT_EQ(o.outputTable, "a.tif");  // a table or the first source: its content decides
    const host::Options two = *host::ParseOptions({"--tr", "2", "3", "--te", "1", "2", "30", "40", "-f",
                                                   "cog", "--co", "BLOCKSIZE=256", "-o", "m.tiff", "a.tif"});
    EXPECT_EQ(two.xRes, 2);
    EXPECT_EQ(two.yRes, 3);
    EXPECT_TRUE(two.extentGiven);
    EXPECT_EQ(std::vector<double>({two.xMin, two.yMin, two.xMax, two.yMax}),
              std::vector<double>({1, 2, 30, 40}));
    EXPECT_EQ(two.form, host::OutputForm::Cog);
    EXPECT_EQ(two.creationOptions, std::vector<std::string>{"BLOCKSIZE=256"});
    EXPECT_EQ(host::RawPathFor(two), "m.kqr");
    const host::Options kept = *host::ParseOptions({"--write-tables", "tables", "a.tif"});
    EXPECT_EQ(kept.writeTablesDir, "tables");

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
        ASSERT_FALSE(r.ok()) << message;
        EXPECT_EQ(r.status().code(), StatusCode::kInvalidArgument);
        EXPECT_NE(r.status().message().find(message), std::string::npos) << r.status().message();
    }
}

TEST(Overviews, HalvingsUntilTheSmallestFits256) {
    EXPECT_EQ(host::OverviewFactors(256, 200), std::vector<int>{});
    EXPECT_EQ(host::OverviewFactors(257, 10), std::vector<int>{2});
    EXPECT_EQ(host::OverviewFactors(10, 513), (std::vector<int>{2, 4}));
    EXPECT_EQ(host::OverviewFactors(40000, 30000), (std::vector<int>{2, 4, 8, 16, 32, 64, 128, 256}));
}

}  // namespace
}  // namespace quilvane::test
