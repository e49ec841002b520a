/*
 * Turns each source's row range into whole output rows and keeps the sources with at least one
 * row, sorted by first row. At sweeps down that list. On consecutive rows it drops the sources
 * whose last row has passed and merges in the ones starting, keeping active_ sorted by index. Any
 * other row makes Restart rebuild the list from the start.
 */
#include "geometry/row_schedule.h"

#include <algorithm>
#include <cmath>

namespace quilvane::host {

RowSchedule::RowSchedule(const std::vector<RowRange>& ranges, int height) : height_(height) {
    const size_t n = ranges.size();
    firstOf_.resize(n);
    lastOf_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const RowRange& r = ranges[i];
        // Clipped to the output's rows; NaN or no range means every row.
        int first = 0, last = height - 1;
        if (r.known && !std::isnan(r.first) && !std::isnan(r.last)) {
            // ceil and floor keep only whole rows inside the range, so 2.3..7.8 gives 3..7. A
            // range wholly above or below the raster clamps to first > last.
            first = int(std::clamp(std::ceil(r.first), 0.0, double(height)));
            last = int(std::clamp(std::floor(r.last), -1.0, double(height) - 1));
        }
        firstOf_[i] = first;
        lastOf_[i] = last;
        // Sources left with no rows are never scheduled.
        if (first <= last) byFirst_.push_back(uint32_t(i));
    }
    std::stable_sort(byFirst_.begin(), byFirst_.end(),
                     [&](uint32_t a, uint32_t b) { return firstOf_[a] < firstOf_[b]; });
}

void RowSchedule::Restart(int row) {
    active_.clear();
    nextStart_ = 0;
    // Consumes every source whose first row is at or before `row`, keeping only those still
    // running at `row`.
    while (nextStart_ < byFirst_.size() && firstOf_[byFirst_[nextStart_]] <= row) {
        const uint32_t s = byFirst_[nextStart_++];
        if (lastOf_[s] >= row) active_.push_back(s);
    }
    std::sort(active_.begin(), active_.end());
}

const std::vector<uint32_t>& RowSchedule::At(int row) {
    // The first call (row_ starts at -2), a row that does not follow the previous one, or a row
    // outside the raster takes the full rebuild.
    if (row != row_ + 1 || row_ < 0 || row < 0 || row >= height_) {
        Restart(row);
        row_ = row;
        return active_;
    }
    row_ = row;
    // Those whose last row has passed leave; those starting here join, and
    // the two ordered lists merge so table order holds.
    active_.erase(
        std::remove_if(active_.begin(), active_.end(), [&](uint32_t s) { return lastOf_[s] < row; }),
        active_.end());
    joining_.clear();
    while (nextStart_ < byFirst_.size() && firstOf_[byFirst_[nextStart_]] <= row) {
        const uint32_t s = byFirst_[nextStart_++];
        if (lastOf_[s] >= row) joining_.push_back(s);
    }
    if (!joining_.empty()) {
        std::sort(joining_.begin(), joining_.end());
        merged_.clear();
        // Both lists are sorted by index, so one linear merge keeps table order.
        std::merge(active_.begin(), active_.end(), joining_.begin(), joining_.end(),
                   std::back_inserter(merged_));
        active_.swap(merged_);
    }
    return active_;
}

}  // namespace quilvane::host
