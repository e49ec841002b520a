// Which sources may write into each output row, in table order: the sources
// whose footprint meets the row, so that a row costs what its own sources
// cost however many sheets the mosaic has.
// One thread at a time per schedule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quilvane::host {

// Rows first..last (inclusive) that a source may touch; a source without a
// known range is visited on every row.
struct RowRange {
    double first = 0, last = -1;
    bool known = false;
};

class RowSchedule {
public:
    // ranges[i] belongs to source i; rows run from 0 to height - 1.
    RowSchedule(const std::vector<RowRange>& ranges, int height);

    // The sources to visit for `row`, in increasing order. Cheapest when rows
    // come one after another; any row may be asked for. The reference is
    // valid until the next call.
    const std::vector<uint32_t>& At(int row);

private:
    void Restart(int row);

    int height_;
    // Sources in order of their first row (ties in table order), with the
    // first rows alongside, and the last row of each source by index.
    std::vector<uint32_t> byFirst_;
    std::vector<int> firstOf_;
    std::vector<int> lastOf_;
    size_t nextStart_ = 0;  // next entry of byFirst_ to join
    int row_ = -2;          // the row active_ was made for
    std::vector<uint32_t> active_;
    std::vector<uint32_t> joining_, merged_;
};

}  // namespace quilvane::host
