// How much of a footprint lies on the output raster, and beyond which sides.
#include <gtest/gtest.h>

#include <string>

#include "geometry/coverage.h"

namespace quilvane::test {
namespace {

using namespace quilvane::host;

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

}  // namespace
}  // namespace quilvane::test
