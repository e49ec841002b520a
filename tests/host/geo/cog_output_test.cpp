// -f cog: the creation options are GDAL's COG driver's, judged before
// anything is read or written.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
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

}  // namespace
}  // namespace quilvane::test
