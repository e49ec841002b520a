// RowSchedule: the sources visited on each row are exactly those whose rows
// include it, in table order, whether rows come in turn or jump about.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/row_schedule.h"

namespace quilvane::test {
namespace {

using quilvane::host::RowRange;
using quilvane::host::RowSchedule;

std::vector<uint32_t> Expected(const std::vector<RowRange>& ranges, int row, int height) {
    std::vector<uint32_t> out;
    if (row < 0 || row >= height) return out;
    for (size_t i = 0; i < ranges.size(); ++i) {
        const RowRange& r = ranges[i];
        if (!r.known || std::isnan(r.first) || std::isnan(r.last) || (row >= r.first && row <= r.last))
            out.push_back(uint32_t(i));
    }
    return out;
}

TEST(RowSchedule, VisitsTheSourcesMeetingEachRowInTableOrder) {
    const int height = 120;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-30.0, 150.0);
    std::vector<RowRange> ranges;
    for (int i = 0; i < 300; ++i) {
        const double a = u(rng), b = a + u(rng) / 4;  // some empty (b < a)
        ranges.push_back(RowRange{a, b, true});
    }
    ranges[5] = RowRange{};                     // unknown: every row
    ranges[6] = RowRange{NAN, 3, true};         // unusable: every row
    ranges[7] = RowRange{-1e300, 1e300, true};  // huge: every row
    ranges[8] = RowRange{40, 40, true};         // one row
    ranges[9] = RowRange{39.5, 39.9, true};     // between rows: none
    RowSchedule schedule(ranges, height);
    for (int row = 0; row < height; ++row) ASSERT_EQ(schedule.At(row), Expected(ranges, row, height)) << row;
    for (int row : {50, 51, 10, 119, 0, 1, -5, 120, 3, 4, 5})
        ASSERT_EQ(schedule.At(row), Expected(ranges, row, height)) << row;
}

}  // namespace
}  // namespace quilvane::test
