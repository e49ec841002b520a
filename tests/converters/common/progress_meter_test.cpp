/*
 * Checks that ProgressMeter writes an "N% done\r" line only when the percentage changes, both
 * through an object that keeps the last shown value and through the static Update that keeps it in
 * a caller's byte, and that Percent does not wrap for very tall images.
 */
#include "converters/common/progress_meter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_capture.h"

namespace quilvane::test {
namespace {

using namespace quilvane::converters;

std::string Line(unsigned p) { return std::to_string(p) + "% done\r"; }

std::string Lines(unsigned from, unsigned to) {
    std::string s;
    for (unsigned p = from; p <= to; ++p) s += Line(p);
    return s;
}

struct ProgressCase {
    const char* name;
    uint32_t height;
    uint32_t firstIndex;
    uint32_t lastIndex;
    std::string expected;
};

// The last index counts as 100%: height 3 gives 0, 50 and 100 for indexes 0 to 2, and 0 is not
// written since the last shown value starts at 0; height 1000 first shows 1% at index 10.
const ProgressCase kProgressCases[] = {
    {"height_3", 3, 0, 2, Line(50) + Line(100)},
    {"height_101", 101, 0, 100, Lines(1, 100)},
    {"height_1000_index_10_to_19", 1000, 0, 19, Line(1)},
    {"height_1", 1, 0, 0, Line(100)},
    {"height_2", 2, 0, 1, Line(100)},
};

class ProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTest, OwnLastShown) {
    const ProgressCase& c = GetParam();
    ConsoleCapture console;
    ProgressMeter meter;
    for (uint32_t i = c.firstIndex; i <= c.lastIndex; ++i) meter.Update(i, c.height);
    // Each line overwrites the last on the console as it comes: flushed by itself.
    EXPECT_EQ(console.Written(), c.expected);
}

TEST_P(ProgressTest, ByteLastShownGivesSameLines) {
    const ProgressCase& c = GetParam();
    ConsoleCapture console;
    // Starts at 0 like a fresh meter, so the same lines must come out.
    uint8_t last = 0;
    for (uint32_t i = c.firstIndex; i <= c.lastIndex; ++i) ProgressMeter::Update(i, c.height, last);
    EXPECT_EQ(console.Written(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Heights, ProgressTest, ::testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Progress, LastShownFollowsWrittenLine) {
    ConsoleCapture console;
    ProgressMeter meter;
    EXPECT_EQ(meter.LastShown(), 0u);
    meter.Update(0, 3);
    // Index 0 of 3 is 0%, equal to the starting value, so nothing is written.
    EXPECT_EQ(meter.LastShown(), 0u);
    meter.Update(1, 3);
    EXPECT_EQ(meter.LastShown(), 50u);
}

TEST(Progress, TallImagesDoNotWrap) {
    // index * 100 passes 2^32 here; the percentage must still climb to 100.
    EXPECT_EQ(ProgressMeter::Percent(43000000, 50000001), 86u);
    EXPECT_EQ(ProgressMeter::Percent(50000000, 50000001), 100u);
    EXPECT_EQ(ProgressMeter::Percent(UINT32_MAX - 1, UINT32_MAX), 100u);
}

}  // namespace
}  // namespace quilvane::test
