// OutputLine: the line buffer's capacity, fixed by its first make.
#include "output/output_line.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quilvane::test {
namespace {

TEST(OutputLine, CapacityIsFixedByTheFirstMakeAndOnlyGrows) {
    OutputLine line;
    EXPECT_FALSE(line.Exists());
    ASSERT_TRUE(line.Make(12));
    EXPECT_EQ(line.Capacity(), 12u);
    EXPECT_TRUE(std::all_of(line.Data(), line.Data() + 12, [](uint8_t b) { return b == 255; }));
    std::fill(line.Data(), line.Data() + 12, 0);
    ASSERT_TRUE(line.Make(6));  // refills only its own bytes
    EXPECT_EQ(line.Capacity(), 12u);
    EXPECT_EQ(std::vector<uint8_t>(line.Data(), line.Data() + 12),
              (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(line.Make(20));  // wider than the capacity: grows
    EXPECT_EQ(line.Capacity(), 20u);
    EXPECT_FALSE(line.Make(OutputLine::kMaxBytes + 1));
    EXPECT_EQ(line.Capacity(), 20u);
    line.Release();
    EXPECT_FALSE(line.Exists());
    ASSERT_TRUE(line.Make(0));  // a line of no bytes still exists
    EXPECT_TRUE(line.Exists());
    EXPECT_EQ(line.Capacity(), 0u);
}

}  // namespace
}  // namespace quilvane::test
