// World files: the name GDAL looks for, and the values that place the top-left
// pixel's centre.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "geo/world_file.h"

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

}  // namespace
}  // namespace quilvane::test
