// -f cog: the creation options are GDAL's COG driver's, judged before
// anything is read or written.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support/cog_validator.h"
#include "support/gdal_images.h"

namespace quilvane::test {
namespace {

// An option the driver does not know, or a value it does not take, is a
// usage error that names it, and nothing is written; a known one passes.
TEST(CogOutput, OptionsTheDriverDoesNotTakeAreUsageErrors) {
    TempDir dir;
    const std::string sheet = dir.File("sheet.tif");
    ASSERT_TRUE(WriteGeoTiff(sheet, GeoSheet{}));
    const std::set<std::string> before = Entries(dir.Path().string());
    const std::string output = dir.File("mosaic.tif");
    struct Case {
        const char* option;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"COMPRESS=NOPE", 2, "--co COMPRESS=NOPE: 'NOPE' is an unexpected value for COMPRESS"},
        {"FOO=BAR", 2, "--co FOO=BAR: driver COG does not support creation option FOO"},
        {"BLOCKSIZE=big", 2, "--co BLOCKSIZE=big: 'big' is an unexpected value for BLOCKSIZE"},
        {"COMPRESS=LZW", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const ChildResult r =
            RunProgram(QUILVANE_MOSAIC, {"-q", "-f", "cog", "--co", c.option, "-o", output, sheet});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(Entries(dir.Path().string()), before);
        }
    }
}

// Options the bands do not make (here JPEG tiles) leave the COG to GDAL's
// driver, after the rows, and the job says so; the COG is still valid.
TEST(CogOutput, AnOptionOnlyGdalTakesMakesGdalWriteIt) {
    TempDir dir;
    GeoSheet sheet;
    sheet.width = 600;
    sheet.height = 300;
    const std::string path = dir.File("sheet.tif");
    ASSERT_TRUE(WriteGeoTiff(path, sheet));
    const std::string output = dir.File("m.tif");
    const ChildResult r =
        RunProgram(QUILVANE_MOSAIC, {"-f", "cog", "--co", "COMPRESS=JPEG", "-o", output, path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("note: --co COMPRESS=JPEG is GDAL's COG driver's alone: it writes this COG in one "
                         "process, after the rows"),
              std::string::npos)
        << r.err;
    const ChildResult valid = ValidateCog(output);
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    EXPECT_EQ(Entries(dir.Path().string()), (std::set<std::string>{"m.tif", "sheet.tif"}));
}

// The COG made in bands carries the sheets' placement and CRS in its
// GeoTIFF keys, as GDAL's COG driver writes them: GDAL reads back the same
// geotransform and CRS from both, whether the CRS is a projected one or a
// geographic one, and none when the sheet has none.
TEST(CogOutput, ACogMadeInBandsIsPlacedAsGdalPlacesIt) {
    struct Case {
        const char* name;
        std::string crs;
        GeoTransform transform;
    };
    const Case cases[] = {
        {"UTM", "EPSG:32633", {500000, 1.5, 0, 4100000, 0, -1.5}},
        {"degrees", "EPSG:4326", {10.25, 0.001, 0, 47.5, 0, -0.001}},
        {"no CRS", "", {1000, 2, 0, 2000, 0, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        GeoSheet sheet;
        sheet.width = 300;
        sheet.height = 200;
        sheet.crs = c.crs;
        sheet.transform = c.transform;
        const std::string path = dir.File("sheet.tif");
        ASSERT_TRUE(WriteGeoTiff(path, sheet));
        const std::string ours = dir.File("ours.tif"), gdal = dir.File("gdal.tif");
        const ChildResult r1 = RunProgram(QUILVANE_MOSAIC, {"-q", "-f", "cog", "-o", ours, path});
        ASSERT_EQ(r1.exitCode, 0) << r1.err;
        const ChildResult r2 =
            RunProgram(QUILVANE_MOSAIC, {"-q", "-f", "cog", "--co", "SPARSE_OK=FALSE", "-o", gdal, path});
        ASSERT_EQ(r2.exitCode, 0) << r2.err;
        const GdalImage a = ReadWithGdal(ours), b = ReadWithGdal(gdal);
        ASSERT_TRUE(a.readable && b.readable);
        EXPECT_EQ(a.transform, b.transform);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(a.transform[size_t(i)], c.transform[size_t(i)], 1e-9);
        EXPECT_EQ(a.crsWkt.empty(), c.crs.empty());
        if (!c.crs.empty()) {
            EXPECT_TRUE(SameCrs(a.crsWkt, c.crs)) << a.crsWkt;
        }
        EXPECT_EQ(a.crsWkt, b.crsWkt);
        EXPECT_TRUE(a.pixels == b.pixels);
        EXPECT_TRUE(a.pixels == SheetPixels(sheet));
    }
}

}  // namespace
}  // namespace quilvane::test
