/*
 * Builds the per-column weights once, then turns a stream of source rows into output rows. Take
 * keeps only the source rows still needed, starting from the first source row of the next output
 * row, and calls Make for each output row whose source rows are all held. Make sums down the rows
 * per source column, then across through the column spans, and passes the finished row to the emit
 * callback.
 */
#include "cog/overview_reducer.h"

#include <algorithm>
#include <cmath>

namespace quilvane::host {

// Each column span comes from SourceRows, the same rule used for rows. With AVERAGE a source pixel
// weighs its overlap with [x * ratio, (x + 1) * ratio): going from 5 to 2 columns, ratio 2.5,
// column 0 weighs source pixels 0, 1 and 2 at 1, 1 and 0.5, and a negative overlap counts as 0.
std::vector<OverviewReducer::Span> OverviewReducer::Spans(int from, int to, bool nearest) {
    std::vector<Span> spans(static_cast<size_t>(to));
    const double ratio = static_cast<double>(from) / to;
    for (int x = 0; x < to; ++x) {
        Span& s = spans[size_t(x)];
        const LevelRows r = SourceRows(x, from, to, nearest);
        s.first = r.first;
        s.end = r.end;
        for (int c = s.first; c < s.end; ++c) {
            const double covered =
                nearest ? 1.0 : std::min<double>(c + 1, (x + 1) * ratio) - std::max<double>(c, x * ratio);
            s.weights.push_back(std::max(0.0, covered));
        }
    }
    return spans;
}

// sums_ and weights_ hold per-sample totals for one full source row, and made_ holds one output
// row.
OverviewReducer::OverviewReducer(LevelSize from, LevelSize to, int samples, Resampling resampling,
                                 std::optional<uint8_t> nodata, LevelRows out)
    : from_(from),
      to_(to),
      samples_(samples),
      nearest_(resampling == Resampling::kNearest),
      nodata_(nodata),
      out_(out),
      next_(out.first),
      columns_(Spans(from.width, to.width, nearest_)),
      sums_(size_t(from.width) * size_t(samples)),
      weights_(size_t(from.width) * size_t(samples)),
      made_(size_t(to.width) * size_t(samples)) {}

void OverviewReducer::Take(int y, const uint8_t* row, const Emit& emit) {
    if (Done()) return;
    const LevelRows wanted = SourceRows(next_, from_.height, to_.height, nearest_);
    // Rows must arrive one after another: each held row is taken to be row firstHeld_ plus the
    // count already held, and the first row kept must not lie below the first source row of the
    // next output row.
    if (rows_.empty()) {
        if (y < wanted.first) return;  // above what the first row needs
        firstHeld_ = y;
    }
    rows_.emplace_back(row, row + size_t(from_.width) * size_t(samples_));
    while (!Done()) {
        const LevelRows source = SourceRows(next_, from_.height, to_.height, nearest_);
        // Stops while the next output row still needs rows not yet taken.
        if (source.end > firstHeld_ + static_cast<int>(rows_.size())) break;
        Make(next_, emit);
        ++next_;
        if (Done()) break;
        // Drops only the rows the next output row does not need, so a source row shared by
        // neighbouring output rows stays.
        const int keepFrom = SourceRows(next_, from_.height, to_.height, nearest_).first;
        while (!rows_.empty() && firstHeld_ < keepFrom) {
            rows_.pop_front();
            ++firstHeld_;
        }
    }
}

void OverviewReducer::Make(int y, const Emit& emit) {
    const int s = samples_;
    const LevelRows source = SourceRows(y, from_.height, to_.height, nearest_);
    if (nearest_) {
        // NEAREST reads a single source row and, for each column, the first pixel of its span.
        const uint8_t* row = rows_[size_t(source.first - firstHeld_)].data();
        for (int x = 0; x < to_.width; ++x)
            std::copy_n(row + size_t(columns_[size_t(x)].first) * size_t(s), s,
                        made_.data() + size_t(x) * size_t(s));
        emit(y, made_.data());
        return;
    }
    const double ratio = static_cast<double>(from_.height) / to_.height;
    // Down the rows first, each weighed by how much of it the output row covers.
    std::fill(sums_.begin(), sums_.end(), 0.0);
    std::fill(weights_.begin(), weights_.end(), 0.0);
    double rowWeights = 0;
    for (int r = source.first; r < source.end; ++r) {
        const double w =
            std::max(0.0, std::min<double>(r + 1, (y + 1) * ratio) - std::max<double>(r, y * ratio));
        // A row with no overlap adds nothing, so rowWeights counts only real coverage.
        if (w <= 0) continue;
        rowWeights += w;
        const uint8_t* row = rows_[size_t(r - firstHeld_)].data();
        const size_t n = sums_.size();
        if (nodata_) {
            for (size_t i = 0; i < n; ++i)
                if (row[i] != *nodata_) {
                    sums_[i] += w * row[i];
                    weights_[i] += w;
                }
        } else {
            for (size_t i = 0; i < n; ++i) sums_[i] += w * row[i];
        }
    }
    // Then across; without nodata every pixel weighs what its place says.
    for (int x = 0; x < to_.width; ++x) {
        const Span& span = columns_[size_t(x)];
        for (int c = 0; c < s; ++c) {
            double sum = 0, weight = 0;
            for (int k = span.first; k < span.end; ++k) {
                const size_t i = size_t(k) * size_t(s) + size_t(c);
                const double w = span.weights[size_t(k - span.first)];
                sum += w * sums_[i];
                weight += w * (nodata_ ? weights_[i] : rowWeights);
            }
            made_[size_t(x) * size_t(s) + size_t(c)] =
                weight > 0 ? static_cast<uint8_t>(std::min(255.0, std::floor(sum / weight + 0.5))) : *nodata_;
        }
    }
    emit(y, made_.data());
}

}  // namespace quilvane::host
