// The overview levels built beside a TIFF mosaic.
#include <gtest/gtest.h>

#include <vector>

#include "geo/overviews.h"

namespace quilvane::test {
namespace {

TEST(Overviews, HalvingsUntilTheSmallestFits256) {
    EXPECT_EQ(host::OverviewFactors(256, 200), std::vector<int>{});
    EXPECT_EQ(host::OverviewFactors(257, 10), std::vector<int>{2});
    EXPECT_EQ(host::OverviewFactors(10, 513), (std::vector<int>{2, 4}));
    EXPECT_EQ(host::OverviewFactors(40000, 30000), (std::vector<int>{2, 4, 8, 16, 32, 64, 128, 256}));
}

}  // namespace
}  // namespace quilvane::test
