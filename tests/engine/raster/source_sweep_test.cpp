// SourceSweep: the output rows that read each block of a turned, scaled or
// mirrored source.
#include "raster/source_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sweep_fixtures.h"

namespace quilvane::test {
namespace {

// The rows a block is read by hold every output row whose pixels land in it,
// for turned, scaled and mirrored placements alike.
TEST(SourceSweep, UsesHoldEveryRowThatReadsTheBlock) {
    struct Case {
        const char* name;
        double degrees, scale, mirror;
    };
    const Case cases[] = {{"aligned", 0, 1, 1},    {"turned 7", 7, 1, 1},       {"turned 45", 45, 1, 1},
                          {"turned 90", 90, 1, 1}, {"turned 160", 160, 0.6, 1}, {"mirrored 30", 30, 1.7, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const double a = k.degrees * M_PI / 180.0;
        // Output (i, y) to source (c, r): turned, scaled and perhaps mirrored.
        const double ci = k.scale * std::cos(a), cy = k.scale * std::sin(a) * k.mirror;
        const double ri = -k.scale * std::sin(a), ry = k.scale * std::cos(a) * k.mirror;
        const double c0 = 31.25, r0 = 90.5;
        const quilvane::SourceSweep sweep = quilvane::SourceSweep::Of(c0, ci, cy, r0, ri, ry);
        ASSERT_TRUE(sweep.Known());
        const uint32_t block = 16, side = 128;
        for (int32_t y = -200; y < 300; ++y)
            for (int32_t i = -200; i < 300; ++i) {
                const double c = c0 + ci * i + cy * y, r = r0 + ri * i + ry * y;
                if (c < 0 || r < 0 || c >= side || r >= side) continue;
                const uint32_t bc = uint32_t(c) / block * block, br = uint32_t(r) / block * block;
                const BlockUses uses = sweep.Uses(bc, bc + block, br, br + block);
                ASSERT_TRUE(uses.known);
                ASSERT_LE(uses.first, y) << "pixel " << i << ", " << y;
                ASSERT_GE(uses.last, y) << "pixel " << i << ", " << y;
            }
        // Turned by t, one output row crosses about width x tan t source rows.
        if (k.scale == 1 && k.mirror == 1 && k.degrees < 90) {
            EXPECT_NEAR(sweep.RowsAtOnce(side, 4 * side), side * std::tan(a) + 1, 1e-6);
        }
    }
    EXPECT_FALSE(quilvane::SourceSweep::Of(0, 1, 2, 0, 2, 4).Known());  // folds the plane onto a line
}

}  // namespace
}  // namespace quilvane::test
